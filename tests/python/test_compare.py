"""compare and table_lines: what changed between two modules, as JSON-able values and as lines."""

import json

import pytest

import apiset_table
import schema_bytes
from apiset_table._compare import compare, read, table_lines
from support import CASE_MODULES, FUZZ_SEEDS, WINE_MODULES


def schema_of(built):
    return read(bytes(built.image))


def empty(layout):
    """A module of the layout without API sets."""
    return read(bytes((schema_bytes.win7 if layout == "windows7" else schema_bytes.win10)([]).image))


BEFORE = [
    ("api-ms-win-core-a-l1-1-0", [("", "a.dll")], 0),
    ("api-ms-win-core-b-l1-1-0", [("", "b.dll")], 0),
    ("api-ms-win-core-c-l1-1-0", [("", "c.dll"), ("one.exe", "c1.dll")], 0),
    ("api-ms-win-core-d-l1-1-0", [("", "d.dll")], 0),
    ("api-ms-win-core-e-l1-1-0", [], 0),
    ("ext-ms-win-f-l1-1-0", [("", "f.dll"), ("one.exe", "f1.dll")], 0),
]


def win10_after(changes):
    """BEFORE with changes: name -> new values, or None to drop the API set."""
    sets = [(name, changes.get(name, values), flags) for name, values, flags in BEFORE
            if changes.get(name, values) is not None]
    return sets


def test_each_kind_of_change_is_found_once():
    after = win10_after({
        "api-ms-win-core-b-l1-1-0": None,
        "api-ms-win-core-d-l1-1-0": [("", "D2.dll")],
        "api-ms-win-core-c-l1-1-0": [("", "C.DLL"), ("ONE.EXE", "c2.dll")],
        "ext-ms-win-f-l1-1-0": [("", "f.dll")],
        "api-ms-win-core-e-l1-1-0": [("", "e.dll")],
    }) + [("api-ms-win-core-aa-l1-1-0", [("", "aa.dll"), ("two.dll", "x.dll")], 0)]
    result = compare(schema_of(schema_bytes.win10(BEFORE)), schema_of(schema_bytes.win10(after)))
    assert result["added"] == [{"name": "api-ms-win-core-aa-l1-1-0", "host": "aa.dll",
                                "importers": [["two.dll", "x.dll"]]}]
    assert result["removed"] == [{"name": "api-ms-win-core-b-l1-1-0", "host": "b.dll",
                                  "importers": []}]
    # The host changed only in case: the loader finds the same module, so it is not re-hosted.
    assert [item["name"] for item in result["rehosted"]] == [
        "api-ms-win-core-c-l1-1-0", "api-ms-win-core-d-l1-1-0", "api-ms-win-core-e-l1-1-0",
        "ext-ms-win-f-l1-1-0"]
    assert result["rehosted"][0] == {
        "name": "api-ms-win-core-c-l1-1-0",
        "old": {"host": "c.dll", "importers": [["one.exe", "c1.dll"]]},
        "new": {"host": "C.DLL", "importers": [["ONE.EXE", "c2.dll"]]}}
    assert result["counts"] == {"added": 1, "removed": 1, "rehosted": 4}
    assert json.loads(json.dumps(result)) == result
    assert table_lines(result) == [
        "+ api-ms-win-core-aa-l1-1-0 => aa.dll; two.dll: x.dll",
        "- api-ms-win-core-b-l1-1-0 => b.dll",
        "~ api-ms-win-core-c-l1-1-0 => C.DLL; ONE.EXE: c2.dll (was c.dll; one.exe: c1.dll)",
        "~ api-ms-win-core-d-l1-1-0 => D2.dll (was d.dll)",
        "~ api-ms-win-core-e-l1-1-0 => e.dll (was (no host))",
        "~ ext-ms-win-f-l1-1-0 => f.dll (was f.dll; one.exe: f1.dll)",
    ]


@pytest.mark.parametrize("changes", [
    {"api-ms-win-core-c-l1-1-0": [("", "c.dll"), ("One.Exe", "C1.dll")]},
    {"api-ms-win-core-a-l1-1-0": [("", "A.DLL")]},
    {},
], ids=["importer-case", "host-case", "unchanged"])
def test_case_of_module_names_alone_is_no_change(changes):
    after = schema_of(schema_bytes.win10(win10_after(changes)))
    result = compare(schema_of(schema_bytes.win10(BEFORE)), after)
    assert result["counts"] == {"added": 0, "removed": 0, "rehosted": 0}
    assert table_lines(result) == []


def test_windows7_aliases_follow_the_api_set_they_name():
    before = schema_bytes.win7([("api-ms-win-a", "a.dll"), ("api-ms-win-b", 0),
                                ("api-ms-win-c", 1)])
    after = schema_bytes.win7([("api-ms-win-a", "z.dll"), ("api-ms-win-b", 0),
                               ("api-ms-win-c", "c.dll")])
    result = compare(schema_of(before), schema_of(after))
    assert table_lines(result) == [
        "~ api-ms-win-a => z.dll (was a.dll)",
        "~ api-ms-win-b => z.dll (was a.dll)",
        "~ api-ms-win-c => c.dll (was a.dll)",
    ]


@pytest.mark.parametrize("entries, line", [
    # The first entry gives the name its host, an empty one when it has no values, as the table.
    ([[], [("", "x.dll"), ("i.exe", "y.dll")], [("", "later.dll")]], ("", [])),
    ([[("", "x.dll"), ("i.exe", "y.dll")], [("", "later.dll"), ("j.exe", "z.dll")]],
     ("x.dll", [["i.exe", "y.dll"]])),
], ids=["first-without-values", "first-with-importers"])
def test_of_duplicate_names_the_entry_that_gives_the_table_its_host_counts(entries, line):
    module = bytes(schema_bytes.win10([("api-ms-win-x-l1-1-0", values, 0)
                                       for values in entries]).image)
    result = compare(empty("windows10"), read(module))
    assert result["added"] == [{"name": "api-ms-win-x-l1-1-0", "host": line[0],
                                "importers": line[1]}]
    assert apiset_table.read_table(module) == [("api-ms-win-x-l1-1-0", line[0])]


def test_windows7_an_alias_of_aliases_has_the_host_the_table_gives_it():
    # x refers to y and to z, y to w: the table gives x z's host, taken before y has w's.
    before = schema_bytes.win7([("x-l1-1-0", 2), ("x-l1-1-0", 3), ("y-l1-1-0", 4),
                                ("z-l1-1-0", "z.dll"), ("w-l1-1-0", "w.dll")])
    after = schema_bytes.win7([("x-l1-1-0", "z.dll"), ("y-l1-1-0", "w.dll"),
                               ("z-l1-1-0", "z.dll"), ("w-l1-1-0", "w.dll")])
    assert dict(apiset_table.read_table(bytes(before.image)))["x-l1-1-0"] == "z.dll"
    assert table_lines(compare(schema_of(before), schema_of(after))) == []


def decoding(paths):
    for path in paths:
        try:
            yield path, apiset_table.read_schema(path).layout, read(path)
        except apiset_table.SchemaError:
            pass


@pytest.mark.parametrize("paths", [CASE_MODULES, FUZZ_SEEDS, WINE_MODULES],
                         ids=["cases", "seeds", "wine"])
def test_added_from_nothing_is_the_table(paths):
    """Every API set of a module is added against an empty schema, with read_table's host."""
    checked = 0
    for path, layout, schema in decoding(paths):
        added = compare(empty(layout), schema)["added"]
        assert [(item["name"], item["host"]) for item in added] == apiset_table.read_table(path), \
            path
        assert compare(schema, schema)["counts"] == {"added": 0, "removed": 0, "rehosted": 0}
        checked += 1
    if paths is WINE_MODULES and not paths:
        pytest.skip("Debian's libwine packages are not installed")
    assert checked, "no module of the set decodes"
