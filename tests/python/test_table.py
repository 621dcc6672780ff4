"""read_table: the program's table through the Python door, the inputs it takes, and names of
any code unit."""

import mmap
import pathlib

import pytest

import apiset_table
import schema_bytes
from support import CASE_MODULES, WINE_MODULES, code_units, report_bytes, run_program


NO_WINE = pytest.param(None, id="wine", marks=pytest.mark.skip(
    reason="Debian's libwine packages are not installed"))


@pytest.mark.parametrize("module", [pytest.param(p, id=p.stem) for p in CASE_MODULES] +
                         ([pytest.param(p, id=str(p)) for p in WINE_MODULES] or [NO_WINE]))
def test_table_gives_the_programs_bytes(module):
    """Status 0: the table's bytes are the program's. Status 3: the program stopped at a code
    unit above 0xFF, where the table's bytes stop too. Status 1: the module does not decode."""
    status, out = run_program(module)
    assert status in (0, 1, 3), f"the program ended with status {status}"
    if status == 1:
        with pytest.raises(apiset_table.SchemaError):
            apiset_table.read_table(module)
        return
    table = apiset_table.read_table(module)
    expected, complete = report_bytes(table)
    assert complete == (status == 0)
    assert expected == out


# Names beyond ASCII: a surrogate pair, lone surrogates of both halves, the units around them.
NAMES = ["api-\U00010000", "api-\ud800x", "api-\udc00", "api-\ue000", "api-\uffff", "api-a",
         "api-\ud83d\ude00".encode("utf-16-le", "surrogatepass").decode("utf-16-le"), "api-",
         "api-\u00e9", "api-\ud800"]


@pytest.mark.parametrize("build", [
    lambda names: schema_bytes.win7([(n, "h" + n) for n in names]),
    lambda names: schema_bytes.win10([(n, [("", "h" + n)], 0) for n in names]),
], ids=["windows7", "windows10"])
def test_names_keep_every_code_unit_in_code_unit_order(build):
    table = apiset_table.read_table(bytes(build(NAMES).image))
    expected = sorted(NAMES, key=code_units)
    # The case tells the orders apart: Python's own puts U+E000..U+FFFF before a pair.
    assert expected != sorted(NAMES)
    assert [name for name, _ in table] == expected
    assert all(host == "h" + name for name, host in table)
    # Nothing was replaced: the strs give back the module's code units.
    assert "api-\ud800" in [name for name, _ in table]
    assert "api-\U0001f600" in [name for name, _ in table]


# Hosts that only their middles tell apart, beyond Latin-1, with a lone surrogate, and short.
HOSTS = [f"aaaa{c}zzzz.dll" for c in "abcdefghij"] + [
    "aaaa\u0100zzzz.dll", "aaaa\ud800zzzz.dll", "aaaa\U00010000zzzz.dll", "a.dll", "ab"]


def test_hosts_of_a_place_each_keep_their_own_text():
    """Of 600 API sets of Windows 7 and 8, each host stored at a place of its own, hosts alike in
    length and in their first and last four units stay apart, and equal ones are equal, in the
    table and through a Resolver, whose answers are asked twice."""
    # Names of this layout are stored without "api-", which the Resolver takes off the query.
    api_sets = [(f"ms-win-t-l1-1-{i}", HOSTS[i * 7 % len(HOSTS)]) for i in range(600)]
    data = bytes(schema_bytes.win7(api_sets).image)
    assert dict(apiset_table.read_table(data)) == dict(api_sets)
    resolver = apiset_table.Resolver(data)
    for _ in range(2):
        for name, host in api_sets:
            assert resolver.resolve(f"api-{name}.dll") == host, name


def inputs(tmp_path, data):
    path = tmp_path / "apisetschema.dll"
    path.write_bytes(data)
    with open(path, "rb") as file:
        mapped = mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ)
    doubled = bytes(b for byte in data for b in (byte, 0))
    return {
        "bytes": data,
        "bytearray": bytearray(data),
        "memoryview": memoryview(data),
        "memoryview of bytearray": memoryview(bytearray(data)),
        "strided memoryview": memoryview(doubled)[::2],
        "str path": str(path),
        "PathLike": pathlib.Path(path),
        "mmap": mapped,
    }


@pytest.mark.parametrize("kind", ["bytes", "bytearray", "memoryview", "memoryview of bytearray",
                                  "strided memoryview", "str path", "PathLike", "mmap"])
def test_every_kind_of_input_gives_the_same_table(tmp_path, kind):
    module = schema_bytes.win7([("api-b", "b.dll"), ("api-a", "a.dll"), ("api-c", 0)])
    data = bytes(module.image)
    table = apiset_table.read_table(inputs(tmp_path, data)[kind])
    assert table == [("api-a", "a.dll"), ("api-b", "b.dll"), ("api-c", "b.dll")]
    assert all(type(line) is tuple and type(line[0]) is str for line in table)


def test_a_bytearray_is_released_after_the_call():
    """While decoded it is exported, so it cannot be resized; afterwards it can, on success and
    on failure alike."""
    good = bytearray(schema_bytes.win7([("api-a", "a.dll")]).image)
    apiset_table.read_table(good)
    good.extend(b"more")
    bad = bytearray(b"MZ")
    with pytest.raises(apiset_table.SchemaError):
        apiset_table.read_table(bad)
    bad.extend(b"more")


@pytest.mark.parametrize("data, error", [
    (None, TypeError), (3, TypeError), ([1, 2], TypeError),
    ("/nonexistent/apisetschema.dll", FileNotFoundError),
])
def test_what_is_neither_a_buffer_nor_a_readable_path(data, error):
    with pytest.raises(error):
        apiset_table.read_table(data)
