"""What apiset_table takes besides the common buffers: paths, read as the program apiset-table
reads its module, other buffers and binary streams. Imported by the package when it meets one of
these, so that reading bytes alone costs no more than it must."""

from __future__ import annotations

import errno
import io
import os
import stat

from apiset_table._records import SchemaError

# typing.TYPE_CHECKING, which type checkers take as true, without importing typing.
TYPE_CHECKING = False
if TYPE_CHECKING:
    from _typeshed import ReadableBuffer as Buffer

    from apiset_table import Data

# Positions are 32-bit in the image, so a larger file is no module; the same test as the library's.
_LARGEST = 0xFFFFFFFF
_KINDS = [(stat.S_ISFIFO, "a FIFO"), (stat.S_ISCHR, "a character device"),
          (stat.S_ISBLK, "a block device"), (stat.S_ISSOCK, "a socket")]


def _named(error: OSError, path: str | bytes) -> OSError:
    """error with the file's name, which errors of calls on a descriptor lack."""
    if error.filename is not None or error.errno is None:
        return error
    return OSError(error.errno, error.strerror, path)


def read_path(path: str | os.PathLike[str] | os.PathLike[bytes]) -> bytes:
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


def bytes_of(data: Data) -> Buffer:
    """The bytes to decode of what is no bytes, bytearray or memoryview: another buffer as it is,
    a path's file or a stream read whole."""
    if isinstance(data, (str, os.PathLike)):
        return read_path(data)
    try:
        memoryview(data).release()  # type: ignore[arg-type]
        return data  # type: ignore[return-value]
    except TypeError:
        pass
    read = getattr(data, "read", None)
    if read is None:
        raise TypeError("data must be a buffer, a path or a binary stream, not "
                        f"{type(data).__name__}")
    # A text stream would decode the bytes before they could be refused.
    if isinstance(data, io.TextIOBase):
        raise TypeError("the stream is a text stream: open it in binary mode")
    content = read()
    if isinstance(content, str):
        raise TypeError("the stream gave str: open it in binary mode")
    return content  # type: ignore[no-any-return]
