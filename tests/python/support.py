"""What the Python tests share: the module under test, the program beside it and the modules they
read, all named by CTest's environment (tests/python/CMakeLists.txt). Imported by conftest.py, so
that a wrong setting stops the run before any test."""

import os
import pathlib
import subprocess

import pytest

import apiset_table


def setting(name):
    """A setting of the environment, which CTest gives; without it the run is wrong, not skipped."""
    value = os.environ.get(name)
    if value is None:
        raise pytest.UsageError(f"{name} is not set: run these tests through CTest")
    return value


# The module imported must be the one the build tree made, not an installed copy.
PACKAGE_DIR = pathlib.Path(setting("APISET_PACKAGE_DIR"))
if pathlib.Path(apiset_table.__file__).parent.resolve() != PACKAGE_DIR.resolve():
    raise pytest.UsageError(f"apiset_table comes from {apiset_table.__file__}, not {PACKAGE_DIR}")

CASE_MODULES = sorted(pathlib.Path(setting("APISET_CASE_MODULES")).glob("*.dll"))
FUZZ_SEEDS = sorted(p for p in pathlib.Path(setting("APISET_FUZZ_SEEDS")).rglob("*") if p.is_file())
WINE_MODULES = [pathlib.Path(p) for p in setting("APISET_WINE_SCHEMA_MODULES").split(":") if p]
if not CASE_MODULES or not FUZZ_SEEDS:
    raise pytest.UsageError("no case modules or no fuzz seeds: build python-test-modules")


def run_program(module):
    """The program's status and standard output on the module at path module, which it finds in
    its system directory."""
    system = pathlib.Path(setting("APISET_REFERENCE_ROOT")) / "Windows" / "System32"
    system.mkdir(parents=True, exist_ok=True)
    (system / "apisetschema.dll").write_bytes(pathlib.Path(module).read_bytes())
    run = subprocess.run([setting("APISET_REFERENCE_PROGRAM")], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, check=False)
    return run.returncode, run.stdout


def report_bytes(table):
    """The program's output for a table: name, " => ", host, CR LF, a line feed in a name also
    CR LF, one byte per code unit. Returns the bytes and whether they are complete: the output
    stops in front of the first code unit above 0xFF (every code point above 0xFF holds one)."""
    out = bytearray()
    for name, host in table:
        for text in (name, " => ", host, "\n"):
            for char in text:
                if ord(char) > 0xFF:
                    return bytes(out), False
                out += b"\r\n" if char == "\n" else bytes([ord(char)])
    return bytes(out), True


def code_units(text):
    """The UTF-16 code units of a str, as a list of ints: the order of the table."""
    data = text.encode("utf-16-le", "surrogatepass")
    return [int.from_bytes(data[k:k + 2], "little") for k in range(0, len(data), 2)]
