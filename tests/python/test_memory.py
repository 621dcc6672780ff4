"""Out of memory is a MemoryError, wherever it happens: in the library's decoding (std::bad_alloc)
or in the Python objects of a result, in a call, in a slot of Values or in diff's comparison; and
the process reads a small module fine afterwards. Each case runs in a process of its own whose
address space is limited (RLIMIT_AS) to what it has mapped and a little more."""

import subprocess
import sys

import pytest

import schema_bytes as sb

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
