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

data is the module's bytes (bytes, bytearray, memoryview or any other buffer) or the path of the
module (str or os.PathLike). Names and hosts are str: the UTF-16 code units of the schema, a
surrogate pair as one code point and an unpaired surrogate kept as the lone surrogate code point
it is, so nothing is lost (str.encode("utf-16-le", "surrogatepass") gives the bytes back).

From the command line, python3 -m apiset_table FILE... prints each file's schema as JSON; see
apiset_table.__main__.
"""

import collections.abc
import os

__all__ = ["Entry", "Resolver", "Schema", "SchemaError", "Values", "read_schema", "read_table",
           "resolve"]


class SchemaError(ValueError):
    """The bytes are not an API set schema module that can be decoded.

    reason  the first test that failed, as a short phrase ("section missing",
            "name out of range", ...)
    offset  the byte position in the module of the field or structure that failed it (for a
            missing section, the section table; for a module of 4 GiB or more, its size)
    """

    def __init__(self, reason, offset):
        super().__init__(f"{reason} at byte {offset}")
        self.reason = reason
        self.offset = offset

    def __reduce__(self):
        return type(self), (self.reason, self.offset)


# The native half raises SchemaError, so it is loaded once the class exists.
from apiset_table import _native  # noqa: E402

Schema = _native.Schema
Entry = _native.Entry
Values = _native.Values
collections.abc.Sequence.register(Values)


def _buffer(data):
    """The bytes to decode: a path's file read whole, any other object as it is."""
    if isinstance(data, (str, os.PathLike)):
        with open(data, "rb") as module:
            return module.read()
    return data


def read_table(data):
    """The redirection table of an API set schema module, as apiset-table prints it.

    data: the module's bytes (bytes, bytearray, memoryview or another contiguous or
    non-contiguous buffer), or its path (str or os.PathLike), read whole.

    Returns a list of (name, host) pairs of str: one per distinct API set name, in ascending
    order of the names' UTF-16 code units compared as unsigned 16-bit numbers, a prefix first.
    That is Python's own str order except for characters beyond U+FFFF, whose surrogate pairs
    come before U+E000 to U+FFFF here. An alias (Windows 7 and 8) has the host of the API set it
    refers to; an API set of Windows 10 and 11 has the host of its first value, and "" without
    values; of several entries of one name, the first that gives it a host counts.

    Raises SchemaError when the bytes do not decode, OSError when a path cannot be read and
    TypeError for an object that is neither a buffer nor a path. A bytes object is decoded with
    the interpreter lock released; other buffers, whose contents Python code could change, with
    it held. Either is exported for the call, so it cannot be resized meanwhile.
    """
    return _native.read_table(_buffer(data))


def read_schema(data):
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

    Raises as read_table does, and also when a later value of the layout of Windows 10 and 11,
    or a string of one, lies outside the section: no partial schema is given.
    """
    return _native.read_schema(_buffer(data))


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

    def __new__(cls, data):
        return super().__new__(cls, _buffer(data))


def resolve(data, name, importer=None):
    """Resolver(data).resolve(name, importer): one query, the module read for it alone."""
    return Resolver(data).resolve(name, importer)
