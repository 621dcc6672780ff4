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
SchemaError        raised when the bytes do not decode; a ValueError

data is the module's bytes (bytes, bytearray, memoryview or any other buffer) or the path of the
module (str or os.PathLike). Names and hosts are str: the UTF-16 code units of the schema, a
surrogate pair as one code point and an unpaired surrogate kept as the lone surrogate code point
it is, so nothing is lost (str.encode("utf-16-le", "surrogatepass") gives the bytes back).

From the command line, python3 -m apiset_table FILE... prints each file's schema as JSON; see
apiset_table.__main__.
"""

import os

__all__ = ["Entry", "Schema", "SchemaError", "read_schema", "read_table"]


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
        values  a tuple of (importer, host) pairs in order; importer "" serves every importer.
                An entry of Windows 7 and 8 with an importer-specific host has two: the default
                host, then the host for one importing module

    Raises as read_table does, and also when a later value of the layout of Windows 10 and 11,
    or a string of one, lies outside the section: no partial schema is given.
    """
    return _native.read_schema(_buffer(data))
