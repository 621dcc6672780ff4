"""compare and table_lines: what changed between two schemas, as JSON-able values and as lines."""

import json
import types

import pytest

import apiset_table
import schema_bytes
from apiset_table._compare import compare, table_lines
from support import CASE_MODULES, FUZZ_SEEDS, WINE_MODULES


def schema_of(built):
    return apiset_table.read_schema(bytes(built.image))


def empty(layout):
    return types.SimpleNamespace(layout=layout, version=0, entries=[])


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


def test_of_duplicate_names_the_first_entry_with_a_host_counts():
    before = schema_bytes.win10([("api-ms-win-x-l1-1-0", [], 0),
                                 ("api-ms-win-x-l1-1-0", [("", "x.dll"), ("i.exe", "y.dll")], 0),
                                 ("api-ms-win-x-l1-1-0", [("", "later.dll")], 0)])
    result = compare(empty("windows10"), schema_of(before))
    assert result["added"] == [{"name": "api-ms-win-x-l1-1-0", "host": "x.dll",
                                "importers": [["i.exe", "y.dll"]]}]


def decoding(paths):
    for path in paths:
        try:
            yield path, apiset_table.read_schema(path)
        except apiset_table.SchemaError:
            pass


@pytest.mark.parametrize("paths", [CASE_MODULES, FUZZ_SEEDS, WINE_MODULES],
                         ids=["cases", "seeds", "wine"])
def test_added_from_nothing_is_the_table(paths):
    """Every API set of a module is added against an empty schema, with read_table's host."""
    checked = 0
    for path, schema in decoding(paths):
        added = compare(empty(schema.layout), schema)["added"]
        assert [(item["name"], item["host"]) for item in added] == apiset_table.read_table(path), \
            path
        assert compare(schema, schema)["counts"] == {"added": 0, "removed": 0, "rehosted": 0}
        checked += 1
    if paths is WINE_MODULES and not paths:
        pytest.skip("Debian's libwine packages are not installed")
    assert checked, "no module of the set decodes"
