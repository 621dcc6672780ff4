"""read_schema: the whole namespace of both layouts, as plain values."""

import pytest

import apiset_table
import schema_bytes
from support import WINE_MODULES, code_units


def test_windows7_entries_stand_as_they_are_in_table_order():
    module = schema_bytes.win7([("api-z", "z.dll"), ("api-alias", 0), ("api-z", "again.dll"),
                                ("api-\ud800", "")], header_word=0xFFFFFFFF)
    schema = apiset_table.read_schema(bytes(module.image))
    assert isinstance(schema, apiset_table.Schema)
    assert (schema.layout, schema.version) == ("windows7", 0xFFFFFFFF)
    assert schema.entries == [
        ("api-z", 0, False, [("", "z.dll")]),
        ("api-alias", 0, True, [("", "api-z")]),
        ("api-z", 0, False, [("", "again.dll")]),
        ("api-\ud800", 0, False, [("", "")]),
    ]
    assert type(schema.entries[0].alias) is bool
    assert isinstance(schema.entries[0], apiset_table.Entry)


def test_windows10_entries_keep_every_value_and_flag():
    module = schema_bytes.win10([
        ("api-b-l1-1-0", [("", "b.dll"), ("old.exe", "b-old.dll"), ("\udc00.exe", "b2.dll")], 1),
        ("api-empty-l1-1-0", [], 0),
        ("api-b-l1-1-0", [("", "second.dll")], 0x80000000),
    ])
    schema = apiset_table.read_schema(bytes(module.image))
    assert (schema.layout, schema.version) == ("windows10", 6)
    assert schema.entries == [
        ("api-b-l1-1-0", 1, False,
              [("", "b.dll"), ("old.exe", "b-old.dll"), ("\udc00.exe", "b2.dll")]),
        ("api-empty-l1-1-0", 0, False, []),
        ("api-b-l1-1-0", 0x80000000, False, [("", "second.dll")]),
    ]
    assert apiset_table.read_table(bytes(module.image)) == [
        ("api-b-l1-1-0", "b.dll"), ("api-empty-l1-1-0", "")]


@pytest.mark.skipif(not WINE_MODULES, reason="Debian's libwine packages are not installed")
@pytest.mark.parametrize("module", WINE_MODULES or [None], ids=str)
def test_wine_schema_gives_the_table(module):
    """The table of a Windows 10 schema is its first entry of each name with its first host."""
    schema = apiset_table.read_schema(module)
    assert schema.layout == "windows10"
    hosts = {}
    for entry in schema.entries:
        hosts.setdefault(entry.name, entry.values[0][1] if entry.values else "")
    assert sorted(hosts.items(), key=lambda line: code_units(line[0])) == \
        apiset_table.read_table(module)
