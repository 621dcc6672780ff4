"""The result types and SchemaError as users make, copy and read them; the version; the public
names; and the native half, which holds the package's classes from its import on instead of
importing the package."""

import collections.abc
import copy
import importlib.metadata
import inspect
import os
import pathlib
import pickle
import struct
import subprocess
import sys
import typing

import pytest

import apiset_table
import schema_bytes as sb
from apiset_table import Entry, Schema, SchemaError, _native
from support import setting


def win10_schema():
    module = sb.win10([("api-a-l1-1-0", [("", "a.dll"), ("x.exe", "ax.dll")], 1),
                       ("api-b-l1-1-0", [], 0)])
    return apiset_table.read_schema(bytes(module.image))


def test_results_are_made_with_keywords_as_with_positions():
    schema = win10_schema()
    rebuilt = [Entry(name=e.name, flags=e.flags, alias=e.alias, values=e.values)
               for e in schema.entries]
    assert rebuilt == schema.entries
    assert all(type(e) is Entry for e in rebuilt)
    assert Schema(layout=schema.layout, version=schema.version, entries=rebuilt) == schema
    assert Schema("windows10", 6, rebuilt) == Schema(entries=rebuilt, version=6, layout="windows10")
    first = schema.entries[0]
    assert Entry(first.name, first.flags, values=first.values, alias=first.alias) == first
    with pytest.raises(TypeError):
        Entry(name="api-a-l1-1-0", flags=1, alias=False)


def test_results_have_what_named_tuples_have():
    """The type checkers take them for typing.NamedTuple: they have its methods too."""
    schema = win10_schema()
    entry = schema.entries[0]
    assert entry._fields == ("name", "flags", "alias", "values")
    assert entry._asdict() == {"name": entry.name, "flags": entry.flags, "alias": entry.alias,
                               "values": entry.values}
    assert Entry._make(list(entry)) == entry and type(Entry._make(entry)) is Entry
    changed = schema._replace(version=7)
    assert (type(changed), changed.version, changed.entries) == (Schema, 7, schema.entries)
    with pytest.raises(TypeError):
        schema._replace(size=3)
    with pytest.raises(TypeError):
        Entry._make(["api-a", 0, False])
    match entry:
        case Entry(name, flags, alias, values):
            assert (name, flags, alias, values) == tuple(entry)
        case _:
            pytest.fail("an Entry does not match its own pattern")


def test_repr_names_every_field():
    entry = win10_schema().entries[0]
    assert repr(entry) == (f"Entry(name='api-a-l1-1-0', flags=1, alias=False, "
                           f"values={entry.values!r})")
    schema = Schema(layout="windows7", version=2, entries=[])
    assert repr(schema) == "Schema(layout='windows7', version=2, entries=[])"


@pytest.mark.parametrize("duplicate", [lambda s: pickle.loads(pickle.dumps(s)), copy.copy,
                                       copy.deepcopy], ids=["pickle", "copy", "deepcopy"])
def test_results_survive_pickling_and_copying(duplicate):
    decoded = win10_schema()
    # The result types themselves, with values of plain tuples: Values does not pickle.
    schema = decoded._replace(entries=[e._replace(values=tuple(e.values)) for e in decoded.entries])
    again = duplicate(schema)
    assert again == schema
    assert type(again) is Schema and type(again.entries[0]) is Entry


def test_the_resolvers_methods_have_signatures():
    for method in (apiset_table.Resolver.resolve, apiset_table.Resolver.why):
        assert list(inspect.signature(method).parameters) == ["self", "name", "importer"]
        assert inspect.signature(method).parameters["importer"].default is None


def test_signatures_are_annotated():
    for function, returns in ((apiset_table.read_table, list[tuple[str, str]]),
                              (apiset_table.read_schema, Schema)):
        signature = inspect.signature(function)
        assert list(signature.parameters) == ["data"]
        assert signature.parameters["data"].annotation is apiset_table.Data
        assert signature.return_annotation == returns
        assert typing.get_type_hints(function)["return"] == returns
    assert [(p.name, p.annotation) for p in inspect.signature(Entry).parameters.values()] == [
        ("name", str), ("flags", int), ("alias", bool),
        ("values", collections.abc.Sequence[tuple[str, str]])]
    assert [(p.name, p.annotation) for p in inspect.signature(Schema).parameters.values()] == [
        ("layout", str), ("version", int), ("entries", list[Entry])]
    # Each field documents itself for help().
    for result in (Entry, Schema):
        for field in result._fields:
            assert getattr(result, field).__doc__.startswith(("the ", "Windows 7")), field


def test_version_is_the_projects_and_the_distributions():
    assert apiset_table.__version__ == setting("APISET_VERSION")
    assert _native.__version__ == apiset_table.__version__
    assert importlib.metadata.version("apiset-table") == apiset_table.__version__
    assert importlib.metadata.metadata("apiset-table")["Name"] == "apiset-table"


@pytest.mark.skipif(os.environ.get("APISET_INSTALLED") != "1",
                    reason="the build tree keeps its dist-info apart from the package")
def test_the_dist_info_lies_beside_the_package():
    package = pathlib.Path(apiset_table.__file__).parent
    located = importlib.metadata.distribution("apiset-table").locate_file("apiset_table")
    assert pathlib.Path(located).resolve() == package.resolve()


def mz_only():
    image = bytearray(0x200)
    image[0:2] = b"MZ"
    struct.pack_into("<I", image, 0x3C, 0x80)
    return bytes(image)


# bytes, the words that str() begins with (None: the reason alone), the reason.
NOT_SCHEMAS = [
    (b"", "not a Windows module (no MZ signature at byte 0)", "PE header out of range"),
    (b"#!/bin/sh\n" * 100, "not a Windows module (no MZ signature at byte 0)",
     "PE header out of range"),
    (b"MZ" + bytes(30), "not a Windows module (no PE header offset at byte 60)",
     "PE header out of range"),
    (mz_only(), "not a Windows module (no PE signature at byte 128)", "section missing"),
    (bytes(sb.win7([("api-a", "a.dll")], section_name=b".rdata").image),
     "not an API set schema module (no .apiset section)", "section missing"),
    (bytes(sb.win10([("api-a-l1-1-0", [("", "a.dll")], 0)]).image)[:-4], None,
     "raw data out of range"),
]


@pytest.mark.parametrize("read", [apiset_table.read_table, apiset_table.read_schema],
                         ids=["read_table", "read_schema"])
@pytest.mark.parametrize("data, what, reason", NOT_SCHEMAS,
                         ids=["empty", "script", "short MZ", "MZ only", "no .apiset", "truncated"])
def test_what_is_plainly_no_schema_module_says_so(read, data, what, reason):
    with pytest.raises(SchemaError) as native:
        getattr(_native, read.__name__)(data)
    with pytest.raises(SchemaError) as raised:
        read(data)
    error = raised.value
    # The reason and the offset are the library's, whatever the message says.
    assert (error.reason, error.offset) == (native.value.reason, native.value.offset)
    assert error.reason == reason and error.what == what
    message = f"{reason} at byte {error.offset}"
    assert str(error) == (f"{what}: {message}" if what else message)
    again = pickle.loads(pickle.dumps(error))
    assert (str(again), again.what, again.reason, again.offset) == \
        (str(error), what, error.reason, error.offset)


def test_the_native_half_raises_and_builds_without_importing_the_package():
    """With the package's import made to fail, the native half still raises the package's
    SchemaError and builds its Schema: it was handed them when the package was imported."""
    script = """
import sys
import apiset_table
native = apiset_table._native
sys.modules["apiset_table"] = None  # any import of the package now fails
try:
    native.read_table(b"")
except apiset_table.SchemaError as error:
    print(error.reason)
print(type(native.read_schema(sys.stdin.buffer.read())).__name__)
"""
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, check=False,
                         input=bytes(sb.win7([("api-a", "a.dll")]).image))
    assert run.returncode == 0, run.stderr.decode()
    assert run.stdout.decode().splitlines() == ["PE header out of range", "Schema"]


def test_dir_shows_the_public_names_alone():
    names = dir(apiset_table)
    assert set(apiset_table.__all__) <= set(names)
    assert [n for n in names if n.startswith("_")] == ["__version__"]
    assert all(hasattr(apiset_table, n) for n in names)


@pytest.mark.parametrize("reach", ["apiset_table.Values",
                                   "type(apiset_table.read_schema(data).entries[0].values)"])
def test_values_is_a_sequence_however_it_is_first_reached(reach):
    """Values is made a collections.abc.Sequence when first reached, not at import."""
    script = f"""
import collections.abc, sys
import apiset_table
data = sys.stdin.buffer.read()
values = {reach}
print(values is apiset_table._native.Values, issubclass(values, collections.abc.Sequence))
"""
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, check=False,
                         input=bytes(sb.win7([("api-a", "a.dll")]).image))
    assert (run.returncode, run.stdout.split()) == (0, [b"True", b"True"]), run.stderr.decode()
