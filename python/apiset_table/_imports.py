"""The imports of a Windows binary, each with the DLL that the loader loads for it: the DLL names of
its import directory, its delay-load import directory and its export forwarders, an API set name
resolved by a Resolver with the binary as the importer."""

from __future__ import annotations

import os

from apiset_table import Data, Resolver, SchemaError, _native

# typing.TYPE_CHECKING, which type checkers take as true, without importing typing.
TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import NamedTuple

    from _typeshed import ReadableBuffer as Buffer


class ImageError(ValueError):
    """The bytes are not a PE image whose imports can be read.

    reason  the first test that failed, as a short phrase ("not a PE image",
            "directory out of range", "import name unterminated", ...)
    offset  the byte position in the binary of the field or structure that failed it
    """

    __module__ = "apiset_table"  # where the package shows it, and where pickle finds it

    def __init__(self, reason: str, offset: int) -> None:
        super().__init__(f"{reason} at byte {offset}")
        self.reason = reason
        self.offset = offset

    def __reduce__(self) -> tuple[type[ImageError], tuple[str, int]]:
        return type(self), (self.reason, self.offset)


if TYPE_CHECKING:
    class Import(NamedTuple):
        """One DLL name of a binary: Import(kind, name, host, why, symbol)."""

        kind: str
        name: str
        host: str | None
        why: str | None
        symbol: str | None
else:
    # A record as the package's others are (_records.py): typing.NamedTuple's interface without
    # typing's import.
    from apiset_table._records import _field, _Record

    class Import(_Record):
        """One DLL name of a binary: Import(kind, name, host, why, symbol), a tuple with named
        fields."""

        __module__ = "apiset_table"
        __slots__ = ()
        _fields = ("kind", "name", "host", "why", "symbol")
        __match_args__ = _fields

        def __new__(cls, kind, name, host, why, symbol):
            """An Import of these fields, given by place or by keyword."""
            return tuple.__new__(cls, (kind, name, host, why, symbol))

        @staticmethod
        def _field_types():
            """The fields' types, for the signature."""
            return {"kind": str, "name": str, "host": str | None, "why": str | None,
                    "symbol": str | None}

        kind = _field(0, '"import", "delay" (a delay load) or "forward" (an export forwarder)')
        name = _field(1, "the DLL name as the binary writes it (its bytes as Latin-1)")
        host = _field(2, "the DLL that loads: the name itself when it is not an API set name; "
                         "None when an API set name does not resolve")
        why = _field(3, 'None, or why an API set name does not resolve ("no such API set", '
                        '"no host")')
        symbol = _field(4, 'a forwarder\'s export name in the DLL, or "#N" for an ordinal; None '
                           "for the other kinds")

_native.bind_imports(ImageError, Import)


def _binary(pe: Data) -> tuple[Buffer, str | None]:
    """The binary's bytes, and the base name of its path when pe is one."""
    if isinstance(pe, (bytes, bytearray, memoryview)):
        return pe, None
    from apiset_table import _input

    try:
        content = _input.bytes_of(pe)
    except SchemaError as error:  # a file too large for positions of 32 bits
        raise ImageError(error.reason, error.offset) from None
    if isinstance(pe, (str, bytes, os.PathLike)):
        path = os.fsdecode(os.fspath(pe))
        return content, path.replace("\\", "/").rsplit("/", 1)[-1]
    return content, None


def resolver_imports(resolver: Resolver, pe: Data, importer: str | None = None) -> list[Import]:
    """Resolver.imports: see there."""
    content, base_name = _binary(pe)
    return _native.imports(resolver, content, importer if importer is not None else base_name)


def imports(pe: Data, schema: Data, importer: str | None = None) -> list[Import]:
    """Resolver(schema).imports(pe, importer): one binary, the schema module read for it alone."""
    return resolver_imports(Resolver(schema), pe, importer)
