"""python3 -m apiset_table where its output fails or waits, files that are no regular files or
that run out of memory, standard input, --version, and the subcommands' one output."""

import json
import os
import resource
import subprocess
import sys
import time

import pytest

import apiset_table
import apiset_table.__main__ as cli
import schema_bytes

# More JSON than a pipe holds (64 KiB), as a real module of Windows 10 or 11 gives.
LARGE = bytes(schema_bytes.win10(
    [(f"api-ms-win-core-large-l1-1-{i}", [("", f"host{i}.dll")], 0) for i in range(2000)]).image)
SMALL = bytes(schema_bytes.win7([("api-a", "a.dll")]).image)


@pytest.fixture
def modules(tmp_path):
    paths = []
    for name, data in (("large.dll", LARGE), ("small.dll", SMALL)):
        path = tmp_path / name
        path.write_bytes(data)
        paths.append(str(path))
    return paths


def expected_output(paths):
    return b"".join(
        json.dumps({"file": p, **cli.schema_json(apiset_table.read_schema(p))}).encode() + b"\n"
        for p in paths)


def command(*args):
    return [sys.executable, "-m", "apiset_table", *map(str, args)]


def unbuffered(flag):
    env = dict(os.environ)
    env.pop("PYTHONUNBUFFERED", None)
    if flag:
        env["PYTHONUNBUFFERED"] = "1"
    return env


def assert_one_line_without_traceback(stderr, words):
    text = stderr.decode()
    assert "Traceback" not in text
    assert text.count("\n") == 1 and text.startswith("apiset_table: ") and words in text, text


BUFFERING = pytest.mark.parametrize("flag", [False, True], ids=["buffered", "PYTHONUNBUFFERED"])


@BUFFERING
def test_a_reader_that_goes_away_ends_the_run_quietly(modules, flag):
    run = subprocess.Popen(command(*modules), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           env=unbuffered(flag))
    assert run.stdout.read(10) == b'{"file": "'
    run.stdout.close()
    stderr = run.stderr.read()
    assert run.wait(timeout=60) == cli.EXIT_BROKEN_PIPE == 141
    assert stderr == b""


@BUFFERING
@pytest.mark.parametrize("stdout, words", [
    ("full", os.strerror(28)),  # ENOSPC
    ("closed", "closed"),
])
def test_a_write_error_is_status_3_with_one_line(modules, flag, stdout, words):
    if stdout == "full":
        with open("/dev/full", "wb") as full:
            run = subprocess.run(command(*modules), stdout=full, stderr=subprocess.PIPE,
                                 env=unbuffered(flag), check=False)
    else:
        # A shell's ">&-": the program starts without descriptor 1.
        run = subprocess.run(command(*modules), stderr=subprocess.PIPE, env=unbuffered(flag),
                             preexec_fn=lambda: os.close(1), check=False)
    assert run.returncode == cli.EXIT_WRITE_ERROR == 3
    assert_one_line_without_traceback(run.stderr, words)


@BUFFERING
def test_a_file_size_limit_is_a_write_error_after_the_bytes_up_to_it(modules, tmp_path, flag):
    limit = 8192
    out = tmp_path / "out.json"

    def limited():
        # The interpreter ignores SIGXFSZ; a write past the limit fails with EFBIG.
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, resource.RLIM_INFINITY))
    with open(out, "wb") as file:
        run = subprocess.run(command(*modules), stdout=file, stderr=subprocess.PIPE,
                             env=unbuffered(flag), preexec_fn=limited, check=False)
    assert run.returncode == 3
    assert_one_line_without_traceback(run.stderr, os.strerror(27))  # EFBIG
    assert out.read_bytes() == expected_output(modules)[:limit]


@BUFFERING
def test_a_full_non_blocking_pipe_is_waited_for(modules, flag):
    reader, writer = os.pipe()
    os.set_blocking(writer, False)
    run = subprocess.Popen(command(*modules, *modules), stdout=writer, stderr=subprocess.PIPE,
                           env=unbuffered(flag))
    os.close(writer)
    # A slow reader: the program fills the pipe and must wait, not fail.
    time.sleep(0.5)
    received = bytearray()
    while chunk := os.read(reader, 1 << 12):
        received += chunk
        time.sleep(0.001)
    os.close(reader)
    assert run.wait(timeout=60) == 0, run.stderr.read()
    assert bytes(received) == expected_output(modules + modules)


def test_a_file_that_runs_out_of_memory_fails_alone(modules, tmp_path):
    """A file of 3 GiB under an address space of 1 GiB: its read raises MemoryError; the files
    after it are printed."""
    huge = tmp_path / "huge.dll"
    with open(huge, "wb") as file:
        file.truncate(3 << 30)
    gib = 1 << 30

    def limited():
        resource.setrlimit(resource.RLIMIT_AS, (gib, gib))
    run = subprocess.run(command(huge, *modules), capture_output=True, preexec_fn=limited,
                         check=False)
    assert run.returncode == 1
    assert_one_line_without_traceback(run.stderr, f"{huge}: out of memory")
    assert run.stdout == expected_output(modules)


@pytest.mark.parametrize("writer", [False, True], ids=["no writer", "writer"])
def test_special_files_fail_at_once_and_the_others_are_printed(modules, tmp_path, writer):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    held = os.open(fifo, os.O_RDWR) if writer else None
    try:
        run = subprocess.run(command(fifo, "/dev/zero", tmp_path, *modules), capture_output=True,
                             timeout=60, check=False)
    finally:
        if held is not None:
            os.close(held)
    assert run.returncode == 1
    lines = run.stderr.decode().splitlines()
    assert lines == [f"apiset_table: {fifo}: not a regular file but a FIFO",
                     "apiset_table: /dev/zero: not a regular file but a character device",
                     f"apiset_table: {tmp_path}: {os.strerror(21)}"]  # EISDIR
    assert run.stdout == expected_output(modules)


def test_a_dash_is_standard_input(modules):
    with open(modules[1], "rb") as module:
        run = subprocess.run(command("--table", "-"), stdin=module, capture_output=True,
                             check=False)
    assert run.returncode == 0 and run.stderr == b""
    assert json.loads(run.stdout) == {"file": "-", "table": [["api-a", "a.dll"]]}


@pytest.mark.parametrize("args", [["--version"], ["--version", "--table", "no-such-file"]])
def test_version(args):
    run = subprocess.run(command(*args), capture_output=True, check=False)
    assert (run.returncode, run.stdout, run.stderr) == (
        0, f"apiset_table {apiset_table.__version__}\n".encode(), b"")


@pytest.mark.parametrize("args", [["--version"], ["--help"]])
def test_version_and_help_to_a_full_disk_are_write_errors(args):
    with open("/dev/full", "wb") as full:
        run = subprocess.run(command(*args), stdout=full, stderr=subprocess.PIPE, check=False)
    assert run.returncode == 3
    assert_one_line_without_traceback(run.stderr, os.strerror(28))


def test_a_standard_error_that_fails_changes_no_status(modules):
    """The interpreter ends with 120 when it cannot flush a stream at exit; nothing waits in
    one."""
    with open("/dev/full", "wb") as full:
        run = subprocess.run(command("/nonexistent.dll", *modules), stdout=subprocess.PIPE,
                             stderr=full, check=False)
    assert run.returncode == 1
    assert run.stdout == expected_output(modules)


def test_a_subcommand_writes_through_the_one_output(monkeypatch, capfd, modules):
    """A subcommand is picked by its name; what it writes goes through the output's checks."""
    def arguments(parser):
        parser.add_argument("word")

    def run(args, out):
        out.text(f"demo {args.word}\n")
        return 0
    monkeypatch.setitem(cli.COMMANDS, "demo", cli.Command("a demonstration", arguments, run))
    assert cli.main(["demo", "word"]) == 0
    assert capfd.readouterr().out == "demo word\n"
    # The default command still takes files, and its help lists the subcommand.
    assert cli.main([modules[1]]) == 0
    assert capfd.readouterr().out.encode() == expected_output(modules[1:])
    assert cli.main(["--help"]) == 0
    assert "demo        a demonstration" in capfd.readouterr().out
