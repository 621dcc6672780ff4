"""read_schema: the whole namespace of both layouts, as plain values."""

import collections.abc
import copy
import pickle
import os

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
        ("api-z", 0, False, (("", "z.dll"),)),
        ("api-alias", 0, True, (("", "api-z"),)),
        ("api-z", 0, False, (("", "again.dll"),)),
        ("api-\ud800", 0, False, (("", ""),)),
    ]
    assert type(schema.entries[0].alias) is bool
    assert isinstance(schema.entries[0], apiset_table.Entry)
    assert len(set(schema.entries)) == 4  # entries are hashable


def test_windows7_importer_specific_hosts():
    """Windows 7 gives seven API sets to kernel32.dll, and kernel32.dll's own imports of them to
    kernelbase.dll: two values, the default and the importer's, not an alias."""
    module = os.path.join(os.environ["APISET_CASE_MODULES"], "Windows7ImporterSpecificHosts.dll")
    schema = apiset_table.read_schema(module)
    specific = [e for e in schema.entries if len(e.values) == 2]
    assert [e.name for e in specific] == [
        f"MS-Win-Core-{n}-L1-1-0"
        for n in ("ErrorHandling", "File", "Handle", "IO", "ProcessThreads", "Synch", "Util")]
    for entry in specific:
        assert not entry.alias
        assert entry.values == (("", "kernel32.dll"), ("kernel32.dll", "kernelbase.dll"))
    table = dict(apiset_table.read_table(module))
    assert {table[e.name] for e in specific} == {"kernel32.dll"}
    assert not any(e.alias for e in schema.entries)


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
              (("", "b.dll"), ("old.exe", "b-old.dll"), ("\udc00.exe", "b2.dll"))),
        ("api-empty-l1-1-0", 0, False, ()),
        ("api-b-l1-1-0", 0x80000000, False, (("", "second.dll"),)),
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


def test_values_are_a_sequence_equal_to_their_tuple():
    module = schema_bytes.win10([
        ("api-b-l1-1-0", [("", "b.dll"), ("old.exe", "b-old.dll"), ("\udc00.exe", "b2.dll")], 1),
        ("api-empty-l1-1-0", [], 0),
    ])
    values = apiset_table.read_schema(bytes(module.image)).entries[0].values
    pairs = (("", "b.dll"), ("old.exe", "b-old.dll"), ("\udc00.exe", "b2.dll"))
    assert isinstance(values, apiset_table.Values)
    assert isinstance(values, collections.abc.Sequence)
    assert values == pairs and not values != pairs and values != pairs[:2]
    assert hash(values) == hash(pairs)
    assert repr(values) == repr(pairs)
    assert (len(values), values[-1], values[1:], list(values)) == (3, pairs[-1], pairs[1:],
                                                                   list(pairs))
    assert values.index(("old.exe", "b-old.dll")) == 1 and ("", "b.dll") in values
    with pytest.raises(IndexError):
        values[3]
    with pytest.raises(TypeError):
        apiset_table.Values()


def test_overlapping_value_arrays_share_their_values():
    """Every entry views the same run of value entries; none of them is copied per entry."""
    built = schema_bytes.win10([("api-many-l1-1-0", [(f"i{k}.exe", f"h{k}.dll") for k in range(40)], 0)]
                               + [(f"api-e{k}-l1-1-0", [("", "e.dll")], 0) for k in range(300)])
    array = built.value_arrays[0] - built.base
    for k in range(1, 301):
        built.set_entry(k, schema_bytes.W10_VALUE_OFFSET, array + 20 * (k % 30))
        built.set_entry(k, schema_bytes.W10_VALUE_COUNT, 10)
    data = bytearray(built.image)
    schema = apiset_table.read_schema(data)
    data[:] = bytes(len(data))  # the result keeps a copy of what it points into
    for k in range(1, 301):
        assert schema.entries[k].values == tuple(
            (f"i{j}.exe", f"h{j}.dll") for j in range(k % 30, k % 30 + 10)), k


def test_values_copy_and_pickle_as_the_tuple_they_equal():
    module = schema_bytes.win10([("api-b-l1-1-0", [("", "b.dll"), ("x.exe", "x.dll")], 0)])
    schema = apiset_table.read_schema(bytes(module.image))
    values = schema.entries[0].values
    for copied in (copy.copy(values), copy.deepcopy(values), pickle.loads(pickle.dumps(values))):
        assert copied == values and type(copied) is tuple
    assert pickle.loads(pickle.dumps(schema)) == schema
