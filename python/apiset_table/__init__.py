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
SchemaError        raised when the bytes do not decode; a ValueError
__version__        the version of apiset-table that this module belongs to

data is the module's bytes (bytes, bytearray, memoryview, mmap or any other buffer), the path of
the module (str or os.PathLike), or a binary stream such as open(path, "rb") or io.BytesIO, whose
read() gives the bytes. Names and hosts are str: the UTF-16 code units of the schema, a surrogate
pair as one code point and an unpaired surrogate kept as the lone surrogate code point it is, so
nothing is lost (str.encode("utf-16-le", "surrogatepass") gives the bytes back).

From the command line, python3 -m apiset_table FILE... prints each file's schema as JSON; see
apiset_table.__main__.
"""

import collections.abc
import errno
import os
import stat
import sys
from typing import TYPE_CHECKING, NamedTuple, Optional, Protocol, Sequence, Union

__all__ = ["Entry", "Resolver", "Schema", "SchemaError", "Values", "read_schema", "read_table",
           "resolve"]

if TYPE_CHECKING:
    from _typeshed import ReadableBuffer as Buffer
elif sys.version_info >= (3, 12):
    from collections.abc import Buffer
else:
    # Any object with the buffer protocol is taken; before Python 3.12 no class names them all.
    Buffer = Union[bytes, bytearray, memoryview]


class Readable(Protocol):
    """A binary stream, such as open(path, "rb") or io.BytesIO: read() gives its bytes."""

    def read(self) -> bytes: ...


#: What read_table and read_schema take: the module's bytes, its path or a binary stream.
Data = Union[Buffer, str, os.PathLike[str], os.PathLike[bytes], Readable]


class SchemaError(ValueError):
    """The bytes are not an API set schema module that can be decoded.

    reason  the first test that failed, as a short phrase ("section missing",
            "name out of range", ...)
    offset  the byte position in the module of the field or structure that failed it (for a
            missing section, the section table; for a module of 4 GiB or more, its size)
    what    None, or what the bytes plainly are instead, when they are no Windows module at all
            or one without an .apiset section; str() then begins with it
    """

    def __init__(self, reason: str, offset: int, what: Optional[str] = None) -> None:
        message = f"{reason} at byte {offset}"
        super().__init__(f"{what}: {message}" if what else message)
        self.reason = reason
        self.offset = offset
        self.what = what

    def __reduce__(self) -> "tuple[type[SchemaError], tuple[str, int, Optional[str]]]":
        return type(self), (self.reason, self.offset, self.what)


class Entry(NamedTuple):
    """A namespace entry: Entry(name, flags, alias, values), a tuple with named fields."""

    name: str
    flags: int
    alias: bool
    values: Sequence[tuple[str, str]]


class Schema(NamedTuple):
    """A decoded API set namespace: Schema(layout, version, entries), a tuple with named fields."""

    layout: str
    version: int
    entries: list[Entry]


Entry.name.__doc__ = "the API set's name"
Entry.flags.__doc__ = "the entry's flags; always 0 in the layout of Windows 7 and 8"
Entry.alias.__doc__ = ("Windows 7 and 8 only: True when the entry takes its host from the API set "
                       "that its one value's host names")
Entry.values.__doc__ = ("the value entries in order, (importer, host) pairs; an empty importer is "
                        "the default for every importer")
Schema.layout.__doc__ = ('the namespace\'s layout: "windows7" (Windows 7 and 8) or "windows10" '
                         "(Windows 10 and 11)")
Schema.version.__doc__ = ("the namespace's first 32-bit field (6 in the layout of Windows 10 "
                          "and 11)")
Schema.entries.__doc__ = ("the namespace entries in table order, duplicates included: a list of "
                          "Entry")

# The native half builds these classes' instances and raises SchemaError: it is handed them once,
# here, and never imports this package itself.
from apiset_table import _native  # noqa: E402

_native.bind(SchemaError, Schema, Entry)
__version__: str = _native.__version__
Values = _native.Values
collections.abc.Sequence.register(Values)

# Positions are 32-bit in the image, so a larger file is no module; the same test as the library's.
_LARGEST = 0xFFFFFFFF
_KINDS = [(stat.S_ISFIFO, "a FIFO"), (stat.S_ISCHR, "a character device"),
          (stat.S_ISBLK, "a block device"), (stat.S_ISSOCK, "a socket")]


def _named(error: OSError, path: Union[str, bytes]) -> OSError:
    """error with the file's name, which errors of calls on a descriptor lack."""
    if error.filename is not None or error.errno is None:
        return error
    return OSError(error.errno, error.strerror, path)


def _read_path(path: Union[str, os.PathLike[str], os.PathLike[bytes]]) -> bytes:
    """The bytes of the file at path, read as the program apiset-table reads its module: opened
    without waiting (a FIFO with or without a writer, a device), only a regular file, whose size
    comes from the file opened and which gives exactly that many bytes and then its end, with the
    same size and time of last write afterwards."""
    name = os.fspath(path)
    flags = (os.O_RDONLY | getattr(os, "O_NONBLOCK", 0) | getattr(os, "O_NOCTTY", 0) |
             getattr(os, "O_BINARY", 0))
    try:
        fd = os.open(name, flags)
    except ValueError as error:
        # A NUL character, or a str that the file system's encoding cannot give.
        raise OSError(errno.EINVAL, f"not a path that can be opened ({error})", name) from None
    try:
        before = os.fstat(fd)
        if stat.S_ISDIR(before.st_mode):
            raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), name)
        if not stat.S_ISREG(before.st_mode):
            kind = next((k for test, k in _KINDS if test(before.st_mode)), "a special file")
            raise OSError(errno.EINVAL, f"not a regular file but {kind}", name)
        if before.st_size > _LARGEST:
            raise SchemaError("image too large", before.st_size)
        # A regular file never waits; reads go as on a blocking descriptor.
        os.set_blocking(fd, True)
        chunks = []
        left = before.st_size
        while left > 0:
            chunk = os.read(fd, left)
            if not chunk:
                break
            chunks.append(chunk)
            left -= len(chunk)
        changed = left != 0 or os.read(fd, 1) != b""
        after = os.fstat(fd)
        if changed or (after.st_size, after.st_mtime_ns) != (before.st_size, before.st_mtime_ns):
            raise OSError(errno.EIO, "changed while it was read", name)
        return chunks[0] if len(chunks) == 1 else b"".join(chunks)
    except OSError as error:
        raise _named(error, name) from None
    finally:
        os.close(fd)


def _bytes_of(data: Data) -> Buffer:
    """The bytes to decode: a buffer as it is, a path's file or a stream read whole."""
    if isinstance(data, (bytes, bytearray, memoryview)):
        return data
    if isinstance(data, (str, os.PathLike)):
        return _read_path(data)
    try:
        memoryview(data).release()  # type: ignore[arg-type]
        return data  # type: ignore[return-value]
    except TypeError:
        pass
    read = getattr(data, "read", None)
    if read is None:
        raise TypeError("data must be a buffer, a path or a binary stream, not "
                        f"{type(data).__name__}")
    content = read()
    if isinstance(content, str):
        raise TypeError("the stream gave str: open it in binary mode")
    return content  # type: ignore[no-any-return]


def _what_it_is(data: Buffer, reason: str) -> Optional[str]:
    """What bytes that failed to decode plainly are instead of a schema module, if anything."""
    view = memoryview(data)
    if view.ndim != 1 or view.itemsize != 1:
        view = memoryview(view.tobytes())
    if view[:2].tobytes() != b"MZ":
        return "not a Windows module (no MZ signature at byte 0)"
    if len(view) < 0x40:
        return "not a Windows module (no PE header offset at byte 60)"
    pe = int.from_bytes(view[0x3C:0x40].tobytes(), "little")
    signature = view[pe:pe + 4].tobytes()
    if signature != b"PE\0\0":
        return f"not a Windows module (no PE signature at byte {pe})"
    if reason == "section missing":
        return "not an API set schema module (no .apiset section)"
    return None


def _explained(error: SchemaError, data: Buffer) -> SchemaError:
    what = _what_it_is(data, error.reason)
    return SchemaError(error.reason, error.offset, what) if what else error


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
    content = _bytes_of(data)
    try:
        return _native.read_table(content)
    except SchemaError as error:
        raise _explained(error, content) from None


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
    content = _bytes_of(data)
    try:
        return _native.read_schema(content)
    except SchemaError as error:
        raise _explained(error, content) from None


class Resolver(_native.Resolver):
    """The loader's answer for imports, by an API set schema module.

    Resolver(data): data as for read_table. Raises as read_schema does, and also when the hash
    table of the layout of Windows 10 and 11, an entry index in it or an entry's hashed name lies
    outside the section ("hash table out of range", "hashed name out of range").

    resolve(name, importer=None) gives the host module (a str) that loading name from the module
    importer (a file name or path) loads, or None; why(name, importer=None) gives None when the
    name resolves, otherwise the reason: "not an API set name", "no such API set" or "no host".

    The layout of Windows 10 and 11, as its loader resolves:
      - a name with \\ or /, or not beginning with "api-" or "ext-" (ASCII letters in any case),
        is not an API set name;
      - the name up to its last hyphen is looked up: the last version number and any suffix do
        not matter ("api-ms-win-core-file-l1-2-0" finds "api-ms-win-core-file-l1-2-4"), the
        others do ("-l1-1-4" and "-l2-2-4" do not);
      - only ASCII A-Z are folded, and the lookup goes through the module's own hash table, so
        a table that is not sorted or whose hashes are wrong gives what the loader gives;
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
        content = _bytes_of(data)
        try:
            return super().__new__(cls, content)
        except SchemaError as error:
            raise _explained(error, content) from None


def resolve(data: Data, name: str, importer: Optional[str] = None) -> Optional[str]:
    """Resolver(data).resolve(name, importer): one query, the module read for it alone."""
    return Resolver(data).resolve(name, importer)
