"""Reading the API set schema of Windows: the ".apiset" section of apisetschema.dll.

Windows resolves an import from an API set (a name such as api-ms-win-core-file-l1-2-4) to a host
module through the namespace in that section. This module decodes it, in the layout of Windows 7
and 8 or in that of Windows 10 and 11, with the C++ library that the program apiset-table uses,
and gives plain Python values:

    >>> import apiset_table
    >>> table = apiset_table.read_table(
    ...     "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/apisetschema.dll")
    >>> table[0]
    ('api-ms-win-appmodel-runtime-l1-1-2', 'kernelbase.dll')

read_table(data)   the redirection table: (name, host) pairs, as apiset-table prints it
read_schema(data)  the whole namespace: a Schema of Entry items
Resolver(data)     the loader's answer for one import: .resolve(name, importer=None)
resolve(data, name, importer=None)  the same for one query
Resolver(data).imports(pe, importer=None)  a binary's DLL names, each an Import with its host
imports(pe, data, importer=None)    the same for one binary
SchemaError        raised when the bytes do not decode; a ValueError
ImageError         raised when a binary's imports cannot be read; a ValueError
__version__        the version of apiset-table that this module belongs to

data is the module's bytes (bytes, bytearray, memoryview, mmap or any other buffer), the path of
the module (str or os.PathLike), or a binary stream such as open(path, "rb") or io.BytesIO, whose
read() gives the bytes. Names and hosts are str: the UTF-16 code units of the schema, a surrogate
pair as one code point and an unpaired surrogate kept as the lone surrogate code point it is, so
nothing is lost (str.encode("utf-16-le", "surrogatepass") gives the bytes back).

From the command line, python3 -m apiset_table FILE... prints each file's schema as JSON; see
apiset_table.__main__.
"""

import os as _os

# The native half takes the result classes and SchemaError from _records itself, when it is
# imported; these are the same classes.
from apiset_table import _native
from apiset_table._records import Entry, Schema, SchemaError

# typing.TYPE_CHECKING, which type checkers take as true, without importing typing.
TYPE_CHECKING = False

__all__ = ["Entry", "ImageError", "Import", "Resolver", "Schema", "SchemaError", "Values",
           "imports", "read_schema", "read_table", "resolve"]

# Every process that reads a module pays for this import, so at run time it loads next to nothing
# beyond what the interpreter has loaded at start: typing alone takes longer than decoding a
# module of Windows 11. The annotations are made of built-in types, and Protocol is a plain base
# class; type checkers read typing's own.
if TYPE_CHECKING:
    from typing import Protocol as _Protocol

    from _typeshed import ReadableBuffer as _Buffer
else:
    _Protocol = object
    # Any object with the buffer protocol is taken; these are the common ones.
    _Buffer = bytes | bytearray | memoryview


class Readable(_Protocol):
    """A binary stream, such as open(path, "rb") or io.BytesIO: read() gives its bytes."""

    def read(self) -> bytes: ...


#: What read_table and read_schema take: the module's bytes, its path or a binary stream.
Data = _Buffer | str | _os.PathLike[str] | _os.PathLike[bytes] | Readable

__version__: str = _native.__version__


def _values() -> type[_native.Values]:
    """Values, registered first as a collections.abc.Sequence, as the tuple it equals is. Done
    when Values is first reached, as apiset_table.Values or in a result of read_schema: importing
    collections.abc would cost more than the rest of the package's import, and reading a table
    never meets a Values."""
    import collections.abc

    return collections.abc.Sequence.register(_native.Values)


if TYPE_CHECKING:
    Values = _native.Values
else:

    def __getattr__(name):
        if name == "Values":
            return _values()
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def __dir__() -> list[str]:
    """The public names alone."""
    return sorted([*__all__, "Data", "Readable", "__version__"])


def _bytes_of(data: Data) -> _Buffer:
    """The bytes to decode: the common buffers as they are, anything else by _input, which is
    imported only then."""
    if isinstance(data, (bytes, bytearray, memoryview)):
        return data
    from apiset_table import _input

    return _input.bytes_of(data)


def read_table(data: Data) -> list[tuple[str, str]]:
    """The redirection table of an API set schema module, as apiset-table prints it.

    data: the module's bytes (bytes, bytearray, memoryview, mmap or another contiguous or
    non-contiguous buffer); its path (str or os.PathLike), read whole; or a binary stream
    (open(path, "rb"), io.BytesIO, ...), whose read() gives the rest of its bytes.

    Returns a list of (name, host) pairs of str: one per distinct API set name, in ascending
    order of the names' UTF-16 code units compared as unsigned 16-bit numbers, a prefix first.
    That is Python's own str order except for characters beyond U+FFFF, whose surrogate pairs
    come before U+E000 to U+FFFF here. An alias (Windows 7 and 8) has the host of the API set it
    refers to; an API set of Windows 10 and 11 has the host of its first value, and "" without
    values; of several entries of one name, the first that gives it a host counts.

    A path is read as apiset-table reads its module: a regular file only, opened without waiting,
    read whole, and the same before and after. Raises SchemaError when the bytes do not decode
    (or the file is 4 GiB or larger), OSError naming the file when a path cannot be read as such
    (missing, a directory, a FIFO or a device, changed while it was read, a path holding a NUL
    character or a str that the file system cannot encode), and TypeError for an object that is
    neither a buffer, nor a path, nor a binary stream. A bytes object is decoded with the
    interpreter lock released; other buffers, whose contents Python code could change, with it
    held. Either is exported for the call, so it cannot be resized meanwhile.
    """
    return _native.read_table(_bytes_of(data))


def read_schema(data: Data) -> Schema:
    """The whole namespace of an API set schema module, in the layout that read_table reads it in.

    data: as for read_table.

    Returns a Schema(layout, version, entries), a tuple with named fields:
      layout   "windows7" (Windows 7 and 8) or "windows10" (Windows 10 and 11, version 6)
      version  the namespace's first 32-bit field
      entries  a list of Entry(name, flags, alias, values) in table order, duplicates included:
        name    the API set's name
        flags   the entry's flags (0 in the layout of Windows 7 and 8)
        alias   True for an entry of Windows 7 and 8 that takes its host from another API set,
                the one its single value's host names
        values  a Values: the (importer, host) pairs in order, a read-only sequence equal to
                the tuple of them; importer "" serves every importer.
                An entry of Windows 7 and 8 with an importer-specific host has two: the default
                host, then the host for one importing module
    Both are made with keywords too: Schema(layout=..., version=..., entries=...).

    Raises as read_table does, and also when a later value of the layout of Windows 10 and 11,
    or a string of one, lies outside the section: no partial schema is given.
    """
    _values()
    return _native.read_schema(_bytes_of(data))


class Resolver(_native.Resolver):
    """The loader's answer for imports, by an API set schema module.

    Resolver(data): data as for read_table. Raises as read_schema does for the layout of Windows
    7 and 8; for that of Windows 10 and 11 only when its namespace header or its hash table lies
    outside the section ("hash table out of range"): any other field out of range fails only the
    lookups that read it.

    resolve(name, importer=None) gives the host module (a str) that loading name from the module
    importer (a file name or path) loads, or None; why(name, importer=None) gives None when the
    name resolves, otherwise the reason: "not an API set name", "no such API set", "no host" or
    "lookup out of range" (the lookup would read an entry, a name or a value outside the section,
    where Wine's loader faults).

    A name and an importer end at their first NUL, as the loader's C strings do. The layout of
    Windows 10 and 11, as its loader resolves:
      - a name with \\ or /, or not beginning with "api-" or "ext-" (ASCII letters in any case),
        is not an API set name;
      - the name up to its last hyphen is looked up: the last version number and any suffix do
        not matter ("api-ms-win-core-file-l1-2-0" finds "api-ms-win-core-file-l1-2-4"), the
        others do ("-l1-1-4" and "-l2-2-4" do not);
      - only ASCII A-Z are folded, and the lookup goes through the module's own hash table, so
        a table that is not sorted or whose hashes are wrong gives what the loader gives; an
        entry whose hashed length is odd matches no name;
      - with an importer, the first later value whose importer equals the importer's file name
        (ASCII folded, whole: "impa" is not "impa.dll") gives the host; otherwise value 0 does;
      - no values, or an empty host, is no host: there is no fallback to value 0, and a host
        is never resolved again.
    The layout of Windows 7 and 8 has no loader here to check against; this module's reading is:
    the name must begin with "api-"; that prefix and a final ".dll" are removed and the rest is
    compared whole, ASCII folded, with the stored names; an importer-specific entry's importer
    is matched as above, and any other entry gives the host that read_table gives its name.

        >>> r = apiset_table.Resolver("apisetschema.dll")
        >>> r.resolve("api-ms-win-core-processthreads-l1-1-9.dll")
        'kernel32.dll'
        >>> r.why("ext-ms-win-unknown-l1-1-0")
        'no such API set'
    """

    __slots__ = ()

    def __new__(cls, data: Data) -> "Resolver":
        return super().__new__(cls, _bytes_of(data))

    def imports(self, pe: Data, importer: str | None = None) -> "list[Import]":
        """The DLL names of the binary pe and the DLL that each loads: see apiset_table.Import
        and README.md ("Imports of a binary"). pe as data for read_table; importer the binary's
        file name, by default the base name of pe's path, else the DLL name in its export
        directory, else none. Raises ImageError for bytes that are not a PE image whose imports
        can be read."""
        return _imports.resolver_imports(self, pe, importer)


def resolve(data: Data, name: str, importer: str | None = None) -> str | None:
    """Resolver(data).resolve(name, importer): one query, the module read for it alone."""
    return Resolver(data).resolve(name, importer)


from apiset_table import _imports  # noqa: E402
from apiset_table._imports import ImageError, Import, imports  # noqa: E402

del TYPE_CHECKING
