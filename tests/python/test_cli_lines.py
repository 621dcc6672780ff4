"""python3 -m apiset_table --lines: the program's lines of a module in hand, in UTF-8 with LF, and
the statuses of the default command."""

import os
import resource
import subprocess
import sys

import pytest

import apiset_table.__main__ as cli
import schema_bytes
from support import CASE_MODULES, WINE_MODULES, run_program

NO_WINE = pytest.param(None, marks=pytest.mark.skip(reason="no libwine apisetschema.dll"))


def lines(*args, **kwargs):
    return subprocess.run([sys.executable, "-m", "apiset_table", "--lines", *map(str, args)],
                          capture_output=True, check=False, **kwargs)


def as_lines(program_bytes):
    """The program's bytes as --lines writes them: LF for CR LF, UTF-8 for its one byte a unit."""
    return program_bytes.replace(b"\r\n", b"\n").decode("latin-1").encode("utf-8")


@pytest.mark.parametrize("module", [pytest.param(p, id=p.stem) for p in CASE_MODULES] +
                         ([pytest.param(p, id=str(p)) for p in WINE_MODULES] or [NO_WINE]))
def test_the_lines_are_the_programs(module):
    """Byte for byte where every code unit is ASCII; with Latin-1 units in UTF-8; past the
    program's stop at a unit above 0xFF (its status 3) the lines go on."""
    status, program = run_program(module)
    run = lines(module)
    if status == 1:
        assert (run.returncode, run.stdout) == (1, b"")
        assert run.stderr.decode().startswith(f"apiset_table: {module}: ")
        return
    assert (run.returncode, run.stderr) == (0, b"")
    if status == 0:
        assert run.stdout == as_lines(program)
        if program.isascii():
            assert run.stdout == program.replace(b"\r\n", b"\n")
    else:
        assert status == 3
        assert run.stdout.startswith(as_lines(program)) and len(run.stdout) > len(program)


def test_code_units_beyond_latin_1_are_utf_8_and_a_lone_surrogate_an_escape(tmp_path):
    path = tmp_path / "module.dll"
    path.write_bytes(bytes(schema_bytes.win7(
        [("api-\ud800-lone", "h\u00e9.dll"), ("api-\U0001f600", 0), ("api-k\u212a", "k.dll")]
    ).image))
    run = lines(path)
    assert (run.returncode, run.stderr) == (0, b"")
    # The program's order, by code unit: U+212A before the surrogates.
    assert run.stdout == ("api-k\u212a => k.dll\n"
                          "api-\\ud800-lone => h\u00e9.dll\n"
                          "api-\U0001f600 => h\u00e9.dll\n").encode("utf-8")


def test_files_one_after_another_and_a_failed_one_alone(tmp_path):
    first = tmp_path / "first.dll"
    first.write_bytes(bytes(schema_bytes.win7([("api-b", "b.dll"), ("api-a", 0)]).image))
    bad = tmp_path / "bad.dll"
    bad.write_bytes(b"MZ")
    second = tmp_path / "second.dll"
    second.write_bytes(bytes(schema_bytes.win10(
        [("api-x-l1-1-0", [("", "x.dll"), ("a.exe", "y.dll")], 1), ("api-e-l1-1-0", [], 0)]
    ).image))
    missing = tmp_path / "missing.dll"
    with open(second, "rb") as stdin:
        run = lines(first, bad, second, missing, "-", stdin=stdin)
    assert run.returncode == 1
    second_lines = b"api-e-l1-1-0 => \napi-x-l1-1-0 => x.dll\n"
    assert run.stdout == b"api-a => b.dll\napi-b => b.dll\n" + second_lines + second_lines
    errors = run.stderr.decode().splitlines()
    assert len(errors) == 2
    assert errors[0].startswith(f"apiset_table: {bad}: ") and "at byte" in errors[0]
    assert errors[1] == f"apiset_table: {missing}: {os.strerror(2)}"


def test_an_empty_table_prints_nothing(tmp_path):
    path = tmp_path / "empty.dll"
    path.write_bytes(bytes(schema_bytes.win10([]).image))
    assert (lambda r: (r.returncode, r.stdout, r.stderr))(lines(path)) == (0, b"", b"")


def test_lines_and_table_together_are_a_usage_error(tmp_path):
    run = subprocess.run([sys.executable, "-m", "apiset_table", "--lines", "--table", "x.dll"],
                         capture_output=True, check=False)
    assert (run.returncode, run.stdout) == (2, b"") and b"not allowed with" in run.stderr


# More lines than a pipe holds (64 KiB).
LARGE = bytes(schema_bytes.win10(
    [(f"api-ms-win-core-large-l1-1-{i}", [("", f"host{i}.dll")], 0) for i in range(3000)]).image)


@pytest.fixture
def large(tmp_path):
    path = tmp_path / "large.dll"
    path.write_bytes(LARGE)
    return path


def file_size_limit():
    resource.setrlimit(resource.RLIMIT_FSIZE, (8192, resource.RLIM_INFINITY))


@pytest.mark.parametrize("target, status, words", [
    ("/dev/full", 3, os.strerror(28)),  # ENOSPC
    ("closed", 3, "closed"),
    ("limited", 3, os.strerror(27)),  # EFBIG
])
def test_a_write_error_is_status_3_and_no_further_file_is_read(large, tmp_path, target, status,
                                                               words):
    # A FIFO after the first file would hold the run if it were opened.
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    out = tmp_path / "out"
    args = [sys.executable, "-m", "apiset_table", "--lines", large, fifo]
    if target == "closed":
        run = subprocess.run(args, stderr=subprocess.PIPE, preexec_fn=lambda: os.close(1),
                             timeout=60, check=False)
    else:
        with open(target if target == "/dev/full" else out, "wb") as stdout:
            run = subprocess.run(args, stdout=stdout, stderr=subprocess.PIPE, timeout=60,
                                 preexec_fn=file_size_limit if target == "limited" else None,
                                 check=False)
    assert run.returncode == status == cli.EXIT_WRITE_ERROR
    text = run.stderr.decode()
    assert text.count("\n") == 1 and text.startswith("apiset_table: ") and words in text, text
    if target == "limited":
        # The bytes up to the limit, as the program writes them.
        assert out.read_bytes() == lines(large).stdout[:8192]


def test_a_reader_that_goes_away_ends_the_run_quietly(large):
    run = subprocess.Popen([sys.executable, "-m", "apiset_table", "--lines", large, large],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    assert run.stdout.read(14) == b"api-ms-win-cor"
    run.stdout.close()
    stderr = run.stderr.read()
    assert run.wait(timeout=60) == cli.EXIT_BROKEN_PIPE
    assert stderr == b""
