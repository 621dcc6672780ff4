"""Out of memory is a MemoryError, wherever it happens: in the library's decoding (std::bad_alloc)
or in the Python objects of a result, in a call, in a slot of Values or in diff's comparison; and
the process reads a small module fine afterwards. Each case runs in a process of its own whose
address space is limited (RLIMIT_AS) to what it has mapped and a little more. The command line
under a limit writes what fits, the JSON of far more values than memory holds included, and says
out of memory as one line with status 1 where it does not fit."""

import json
import os
import resource
import subprocess
import sys

import pytest

import apiset_table
import apiset_table.__main__ as cli
import schema_bytes as sb
from apiset_table import _compare
from support import WINE_MODULES

# In the process: the modules are read and the Values made before the limit, so that only the
# operation under test runs out of memory; then the small module is read and its table printed.
SCRIPT = r"""
import pickle, resource, sys
import apiset_table
from apiset_table import _compare

big, small = (open(path, "rb").read() for path in sys.argv[1:3])
operation = sys.argv[3]
if operation in ("read_table", "read_schema", "Resolver"):
    run = lambda: getattr(apiset_table, operation)(big)
elif operation == "read for diff":
    run = lambda: _compare.read(big)
elif operation == "diff":
    tables = _compare.read(big), _compare.read(small)
    run = lambda: _compare.compare(*tables)
else:
    values = apiset_table.read_schema(big).entries[0].values
    other = apiset_table.read_schema(big).entries[0].values
    pair = ("none.exe", "none.dll")
    run = {"slice": lambda: values[1:], "equal": lambda: values == other,
           "equal to a tuple": lambda: values != (pair,), "hash": lambda: hash(values),
           "repr": lambda: repr(values), "index": lambda: values.index(pair),
           "count": lambda: values.count(pair), "pickle": lambda: pickle.dumps(values)}[operation]

with open("/proc/self/statm") as statm:
    mapped = int(statm.read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (mapped + (2 << 20), resource.RLIM_INFINITY))
try:
    run()
except MemoryError:
    print("MemoryError")
for name, host in apiset_table.read_table(small):
    print(name, "=>", host)
"""


@pytest.fixture(scope="module")
def modules(tmp_path_factory):
    """Paths of a module of many entries, one of an entry of many values and a small one."""
    folder = tmp_path_factory.mktemp("memory")
    shapes = {
        "entries": sb.win10([(f"api-ms-win-big-l{i}-1-0", [("", "big.dll")], 0)
                             for i in range(100_000)], hash_table=True),
        "values": sb.win10([("api-many-l1-1-0", [("", "a.dll")] + [("x.exe", "b.dll")] * 200_000,
                             0)]),
        "small": sb.win10([("api-a-l1-1-0", [("", "a.dll")], 0)]),
    }
    for name, built in shapes.items():
        (folder / f"{name}.dll").write_bytes(built.image)
    return folder


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc/self/statm")
@pytest.mark.parametrize("shape, operation", [
    ("entries", "read_table"), ("entries", "read_schema"), ("entries", "Resolver"),
    ("entries", "read for diff"), ("entries", "diff"),
    ("values", "slice"), ("values", "equal"), ("values", "equal to a tuple"), ("values", "hash"),
    ("values", "repr"), ("values", "index"), ("values", "count"), ("values", "pickle"),
])
def test_out_of_memory_is_a_memory_error_and_the_next_read_works(modules, shape, operation):
    run = subprocess.run([sys.executable, "-c", SCRIPT, str(modules / f"{shape}.dll"),
                          str(modules / "small.dll"), operation],
                         capture_output=True, text=True, check=False, timeout=120)
    assert (run.returncode, run.stdout.splitlines()) == \
        (0, ["MemoryError", "api-a-l1-1-0 => a.dll"]), run.stderr


# The command line under an address space of LIMIT (RLIMIT_AS, set as the command starts), far
# below what its input expands to and some five times what it maps to print a small module.
LIMIT = 128 << 20
WINE = WINE_MODULES[0] if WINE_MODULES else None
LONG_HOST = "h\u0101" * 50_000
needs_linux = pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc")
needs_wine = pytest.mark.skipif(WINE is None, reason="no libwine apisetschema.dll")


def limited(*args, **kwargs):
    """python3 -m apiset_table args under LIMIT, as subprocess.Popen takes kwargs, in one malloc
    arena."""
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (LIMIT, LIMIT))
    return subprocess.Popen([sys.executable, "-m", "apiset_table", *map(str, args)],
                            env={**os.environ, "MALLOC_ARENA_MAX": "1"}, preexec_fn=limit,
                            **kwargs)


def document(path, entries=None):
    """The default command's line of the module at path, made whole: of its first entries only
    when entries is given (so the line is cut there)."""
    schema = apiset_table.read_schema(path)
    return (json.dumps({"file": str(path), "layout": schema.layout, "version": schema.version,
                        "entries": [{"name": e.name, "flags": e.flags, "alias": e.alias,
                                     "values": list(e.values)}
                                    for e in schema.entries[:entries]]}) + "\n").encode()


def assert_one_line(stderr, line):
    assert "Traceback" not in stderr.decode() and stderr.decode().splitlines() == [line], stderr


@pytest.fixture(scope="module")
def hostile(tmp_path_factory):
    """Paths of modules whose entries all view one value array: of 1 MiB (5.7e8 value entries
    viewed, read_schema holds them in 20 MB as views, their JSON takes 5.7 GB) and of 64 KiB
    (2.2e6 values, 22 MB of JSON, some 220 MB as Python objects); of 1 MiB whose 3.5e8 values
    all view one host of 100,000 characters (350 KB of JSON each); and of a module of a million
    entries (24 MB), which read_schema holds in some 250 MB."""
    folder = tmp_path_factory.mktemp("hostile")
    paths = {}
    for name, built in (("1m", sb.overlapping_values(1 << 20)),
                        ("long host", sb.overlapping_values(1 << 20, LONG_HOST)),
                        ("64k", sb.overlapping_values(1 << 16)),
                        ("entries", sb.repeated_entry(1_000_000))):
        paths[name] = folder / f"{name}.dll"
        paths[name].write_bytes(built.image)
    return paths


@needs_linux
def test_the_json_of_5e8_values_starts_right_in_bounded_memory(hostile):
    """What head -c shows: the first MiB of the line, then the reader goes and the run ends
    quietly."""
    run = limited(hostile["1m"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    head = run.stdout.read(1 << 20)
    run.stdout.close()
    stderr = run.stderr.read()
    assert (run.wait(timeout=120), stderr) == (141, b"")
    # Each of the first entries' lines holds 26,214 values in some 262 KB.
    assert head == document(hostile["1m"], entries=5)[:1 << 20]


@needs_linux
def test_the_json_of_values_with_a_long_host_starts_right_in_bounded_memory(hostile):
    """The first 16 MiB, past the first dumps: a dump of as many values as the empty ones take
    would hold some 500 MB."""
    run = limited(hostile["long host"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    head = run.stdout.read(16 << 20)
    run.stdout.close()
    stderr = run.stderr.read()
    assert (run.wait(timeout=120), stderr) == (141, b"")
    value = json.dumps(["", LONG_HOST])
    line = (f'{{"file": {json.dumps(str(hostile["long host"]))}, "layout": "windows10", '
            '"version": 6, "entries": [{"name": "", "flags": 0, "alias": false, "values": [' +
            ", ".join([value] * 50))
    assert len(line) > 16 << 20 and head == line[:16 << 20].encode()


@needs_linux
def test_the_json_of_2e6_values_is_whole_in_bounded_memory(hostile):
    run = limited(hostile["64k"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = run.communicate(timeout=120)
    assert (run.returncode, err) == (0, b"")
    expected = document(hostile["64k"])
    assert len(expected) > 22_000_000 and out == expected


@needs_linux
@needs_wine
def test_a_module_that_does_not_fit_fails_alone_and_the_next_is_printed(hostile):
    run = limited(hostile["entries"], WINE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = run.communicate(timeout=120)
    assert run.returncode == 1
    assert_one_line(err, f"apiset_table: {hostile['entries']}: out of memory")
    assert out == document(WINE)


# diff with the limit set as a stage of it begins ("before") or once it has returned ("after"):
# the process maps what it has and a little more, as the script above does.
DIFF_SCRIPT = r"""
import resource, sys
from apiset_table import __main__ as cli, _compare

stage, when, margin = sys.argv[1], sys.argv[2], int(sys.argv[3])
original = getattr(_compare, stage)


def limit():
    with open("/proc/self/statm") as statm:
        mapped = int(statm.read().split()[0]) * resource.getpagesize()
    resource.setrlimit(resource.RLIMIT_AS, (mapped + margin, resource.RLIM_INFINITY))


def staged(*args):
    if when == "before":
        limit()
    result = original(*args)
    if when == "after":
        limit()
    return result


setattr(_compare, stage, staged)
sys.exit(cli.main(sys.argv[4:]))
"""


@needs_linux
@pytest.mark.parametrize("stage, options, line", [
    pytest.param("read", [], "{old}: out of memory", id="reading OLD"),
    pytest.param("compare", [], "diff: out of memory", id="comparing"),
    pytest.param("compare", ["--table"], "diff: out of memory", id="comparing, --table"),
])
def test_diff_out_of_memory_is_status_1_with_one_line(modules, stage, options, line):
    old, new = modules / "entries.dll", modules / "small.dll"
    run = subprocess.run([sys.executable, "-c", DIFF_SCRIPT, stage, "before", str(2 << 20),
                          "diff", *options, str(old), str(new)],
                         env={**os.environ, "MALLOC_ARENA_MAX": "1"}, capture_output=True,
                         check=False, timeout=120)
    assert (run.returncode, run.stdout) == (1, b"")
    assert_one_line(run.stderr, "apiset_table: " + line.format(old=old))


@needs_linux
def test_diff_writes_its_json_in_bounded_memory(modules):
    """100,000 API sets removed: their JSON (8 MB) as one str and its bytes would not fit in the
    4 MB left once the comparison is made."""
    old, new = modules / "entries.dll", modules / "small.dll"
    run = subprocess.run([sys.executable, "-c", DIFF_SCRIPT, "compare", "after", str(4 << 20),
                          "diff", str(old), str(new)],
                         env={**os.environ, "MALLOC_ARENA_MAX": "1"}, capture_output=True,
                         check=False, timeout=120)
    assert (run.returncode, run.stderr) == (0, b"")
    result = _compare.compare(_compare.read(old), _compare.read(new))
    assert result["counts"]["removed"] == 100_000
    assert run.stdout == (json.dumps(result) + "\n").encode()


@needs_linux
@needs_wine
def test_resolve_takes_standard_input_in_bounded_memory(tmp_path):
    """75 MB of names, 1.5 million: as a whole, with their str and list, they would not fit."""
    names = [name for name, host in apiset_table.read_table(WINE) if host]
    names_file = tmp_path / "names.txt"
    repeat = 1_500_000 // len(names)
    names_file.write_bytes("".join(f"{name}\r\n" for name in names).encode() * repeat)
    resolver = apiset_table.Resolver(WINE)
    lines = "".join(f"{name} => {resolver.resolve(name)}\n" for name in names).encode()
    with open(names_file, "rb") as stdin:
        run = limited("resolve", WINE, stdin=stdin, stdout=subprocess.PIPE,
                      stderr=subprocess.PIPE)
        out, err = run.communicate(timeout=120)
    assert (run.returncode, err) == (0, b"")
    assert out == lines * repeat


@needs_linux
@needs_wine
def test_resolve_out_of_memory_in_a_line_is_status_1_with_one_line(tmp_path):
    """A line of 256 MiB, twice the limit, after a block of names: the block is printed."""
    names_file = tmp_path / "names.txt"
    with open(names_file, "wb") as file:
        file.write(b"api-ms-win-core-synch-l1-2-0\n" * cli.RESOLVE_BLOCK)
        file.write(b"a" * (256 << 20))
    with open(names_file, "rb") as stdin:
        run = limited("resolve", WINE, stdin=stdin, stdout=subprocess.PIPE,
                      stderr=subprocess.PIPE)
        out, err = run.communicate(timeout=120)
    assert run.returncode == 1
    assert_one_line(err, "apiset_table: resolve: out of memory")
    host = apiset_table.Resolver(WINE).resolve("api-ms-win-core-synch-l1-2-0")
    assert out == f"api-ms-win-core-synch-l1-2-0 => {host}\n".encode() * cli.RESOLVE_BLOCK
