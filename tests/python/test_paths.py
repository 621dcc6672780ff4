"""A path is read as the program reads its module: without waiting on what is no regular file,
whole, and the same before and after; streams are read through their read()."""

import contextlib
import errno
import io
import os
import signal

import pytest

import apiset_table
import schema_bytes

READS = [apiset_table.read_table, apiset_table.read_schema]
READ_IDS = ["read_table", "read_schema"]
TABLE = [("api-a", "a.dll"), ("api-b", "b.dll"), ("api-c", "b.dll")]


def module_bytes():
    return bytes(schema_bytes.win7([("api-b", "b.dll"), ("api-a", "a.dll"), ("api-c", 0)]).image)


@contextlib.contextmanager
def within(seconds):
    """Fails the test, instead of hanging it, when the body waits on a file."""
    def expire(signum, frame):
        raise TimeoutError(f"still waiting after {seconds} s")
    previous = signal.signal(signal.SIGALRM, expire)
    signal.alarm(seconds)
    try:
        yield
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, previous)


@pytest.fixture
def fifo(tmp_path):
    path = tmp_path / "apisetschema.dll"
    os.mkfifo(path)
    return path


@pytest.mark.parametrize("read", READS, ids=READ_IDS)
@pytest.mark.parametrize("writer", [False, True], ids=["no writer", "writer"])
def test_a_fifo_ends_at_once(fifo, read, writer):
    # O_RDWR opens a FIFO without waiting for its other end, and holds a writer open.
    held = os.open(fifo, os.O_RDWR) if writer else None
    try:
        if writer:
            os.write(held, module_bytes())
        with within(10), pytest.raises(OSError) as raised:
            read(fifo)
    finally:
        if held is not None:
            os.close(held)
    assert raised.value.filename == str(fifo)
    assert "FIFO" in raised.value.strerror


@pytest.mark.parametrize("read", READS, ids=READ_IDS)
@pytest.mark.parametrize("path, error, words", [
    ("/dev/zero", OSError, "character device"),
    ("/dev/null", OSError, "character device"),
    ("/", IsADirectoryError, os.strerror(errno.EISDIR)),
    ("/nonexistent/apisetschema.dll", FileNotFoundError, os.strerror(errno.ENOENT)),
])
def test_what_is_no_regular_file_is_an_os_error_naming_it(read, path, error, words):
    with within(10), pytest.raises(error) as raised:
        read(path)
    assert raised.value.filename == path
    assert words in raised.value.strerror


@pytest.mark.parametrize("read", READS, ids=READ_IDS)
@pytest.mark.parametrize("path", ["nul\0inside.dll", "lone-\ud800.dll", b"nul\0inside.dll"],
                         ids=["NUL", "lone surrogate", "NUL in bytes"])
def test_a_path_that_cannot_be_opened_is_an_os_error(tmp_path, read, path):
    class Path(os.PathLike):
        def __fspath__(self):
            return path
    for given in ([path] if isinstance(path, str) else []) + [Path()]:
        with pytest.raises(OSError) as raised:
            read(given)
        assert raised.value.errno == errno.EINVAL
        assert raised.value.filename == path


def test_an_undecodable_name_is_the_bytes_it_escapes(tmp_path):
    """A surrogate escape (U+DC80 to U+DCFF) stands for a byte of a name, as everywhere in os."""
    name = os.fsencode(tmp_path) + b"/\xff.dll"
    with open(name, "wb") as file:
        file.write(module_bytes())
    assert apiset_table.read_table(os.fsdecode(name)) == TABLE


def test_a_file_of_4_gib_is_too_large_and_not_read(tmp_path):
    path = tmp_path / "large.dll"
    with open(path, "wb") as file:
        file.truncate(1 << 32)
    with within(10), pytest.raises(apiset_table.SchemaError) as raised:
        apiset_table.read_table(path)
    assert (raised.value.reason, raised.value.offset) == ("image too large", 1 << 32)


def test_a_file_that_gives_bytes_beyond_its_size_is_refused():
    """/proc files have the size 0, yet give bytes: neither empty nor the bytes read."""
    with pytest.raises(OSError) as raised:
        apiset_table.read_table("/proc/self/status")
    assert raised.value.filename == "/proc/self/status"
    assert raised.value.strerror == "changed while it was read"


def grow(path):
    with open(path, "ab") as file:
        file.write(b"more")


def shrink(path):
    os.truncate(path, os.path.getsize(path) // 2)


def rewrite_in_place(path):
    """Same size, other bytes, and a time of last write that differs from before."""
    data = bytearray(open(path, "rb").read())
    data[-1] ^= 0xFF
    with open(path, "r+b") as file:
        file.write(data)
    stamp = os.stat(path).st_mtime_ns
    os.utime(path, ns=(stamp, stamp + 1_000_000_000))


@pytest.mark.parametrize("change, when", [
    (grow, "after the first read"), (shrink, "before the first read"),
    (rewrite_in_place, "after the first read"),
])
def test_a_file_changed_while_read_is_refused(tmp_path, monkeypatch, change, when):
    path = tmp_path / "apisetschema.dll"
    path.write_bytes(module_bytes())
    real_read = os.read
    calls = []

    def read(fd, size):
        calls.append(size)
        if len(calls) == 1 and when == "before the first read":
            change(path)
        got = real_read(fd, size)
        if len(calls) == 1 and when == "after the first read":
            change(path)
        return got

    monkeypatch.setattr(os, "read", read)
    with pytest.raises(OSError) as raised:
        apiset_table.read_table(path)
    assert (raised.value.filename, raised.value.strerror) == (str(path), "changed while it was read")
    assert calls, "the file was not read through os.read"


def test_a_file_left_alone_is_read_whole(tmp_path):
    path = tmp_path / "apisetschema.dll"
    path.write_bytes(module_bytes())
    assert apiset_table.read_table(path) == TABLE


@pytest.mark.parametrize("read", READS, ids=READ_IDS)
def test_binary_streams_are_read_from_where_they_stand(tmp_path, read):
    data = module_bytes()
    path = tmp_path / "apisetschema.dll"
    path.write_bytes(b"head" + data)
    expected = read(data)
    with open(path, "rb") as file:
        file.seek(4)
        assert read(file) == expected
        assert file.read() == b""
    buffered = io.BytesIO(data)
    assert read(buffered) == expected
    with open(path, "rb", buffering=0) as raw:
        raw.seek(4)
        assert read(raw) == expected


@pytest.mark.parametrize("stream, error", [
    (io.StringIO("MZ"), TypeError),
    (io.BytesIO(b"MZ"), apiset_table.SchemaError),
])
def test_a_stream_gives_bytes_or_fails_as_they_do(stream, error):
    with pytest.raises(error):
        apiset_table.read_table(stream)


def test_a_file_opened_in_text_mode_is_refused_before_it_is_read(tmp_path):
    # Its read() would decode the module's bytes, and fail on them, as no TypeError.
    path = tmp_path / "module.dll"
    path.write_bytes(b"MZ\xff\xfe" + bytes(64))
    for read in (apiset_table.read_table, apiset_table.read_schema):
        with open(path, encoding="utf-8") as text, pytest.raises(TypeError, match="binary mode"):
            read(text)
