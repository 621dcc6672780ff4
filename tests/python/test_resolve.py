"""Resolver and resolve: the loader's answer for one import."""

import os
import re

import pytest

import apiset_table
import schema_bytes
from support import WINE_MODULES


def other_last_number(name):
    return re.sub(r"\d+$", lambda m: str(int(m.group()) + 7), name)


@pytest.mark.skipif(not WINE_MODULES, reason="Debian's libwine packages are not installed")
@pytest.mark.parametrize("module", WINE_MODULES or [None], ids=str)
def test_every_name_of_a_real_module_resolves_to_its_table_host(module):
    """Exact, in upper case, without ".dll" and with another last number, every API set of a
    real module resolves through its hash table to the host that the table shows."""
    resolver = apiset_table.Resolver(module)
    for name, host in apiset_table.read_table(module):
        expected = host or None
        for query in (name + ".dll", name.upper() + ".DLL", name, other_last_number(name)):
            assert resolver.resolve(query) == expected, query
        assert resolver.why(name) == (None if host else "no host")


def hashed_module():
    return bytes(schema_bytes.win10([
        ("api-ms-win-core-file-l1-2-4", [("", "kernelbase.dll")], 0),
        ("api-ms-win-imp-l1-1-0", [("", "default.dll"), ("impa.dll", "a.dll"), ("impb.dll", "")], 0),
        ("ext-ms-win-\udc00-l1-1-0", [("", "lone.dll")], 0),
        ("ext-ms-win-none-l1-1-0", [], 0),
    ], hash_table=True).image)


RULES = [
    ("api-ms-win-core-file-l1-2-0.dll", None, "kernelbase.dll", None),
    ("api-ms-win-core-file-l1-1-4.dll", None, None, "no such API set"),
    ("kernel32.dll", None, None, "not an API set name"),
    ("c:\\api-ms-win-core-file-l1-2-4.dll", None, None, "not an API set name"),
    ("api-ms-win-imp-l1-1-0", None, "default.dll", None),
    ("api-ms-win-imp-l1-1-0", "C:\\apps\\IMPA.dll", "a.dll", None),
    ("api-ms-win-imp-l1-1-0", "impa", "default.dll", None),
    ("api-ms-win-imp-l1-1-0", "impb.dll", None, "no host"),
    ("ext-ms-win-\udc00-l1-1-0", None, "lone.dll", None),
    ("ext-ms-win-none-l1-1-0", None, None, "no host"),
    # A name and an importer end at their first NUL, as the loader's C strings do.
    ("api-ms-win-core-file-l1-2-4\0\\x.dll", None, "kernelbase.dll", None),
    ("api-ms-win-core-file-l1-2\0-4.dll", None, None, "no such API set"),
    ("api-ms-win-imp-l1-1-0", "impa.dll\0.exe", "a.dll", None),
]


@pytest.mark.parametrize("name, importer, host, why", RULES)
def test_rules(name, importer, host, why):
    resolver = apiset_table.Resolver(hashed_module())
    assert resolver.resolve(name, importer) == host
    assert resolver.why(name, importer) == why
    assert apiset_table.resolve(hashed_module(), name, importer=importer) == host


class Text(str):
    """A str of its own class, which a Resolver does not keep answers for."""


def test_a_name_asked_again_is_answered_for_itself():
    """One Resolver asked every rule, forward then backward, by place, by keyword and as a str
    subclass, answers each as a new Resolver does: a kept answer is that of its name and its
    importer alone, the same name with and without an importer included."""
    resolver = apiset_table.Resolver(hashed_module())
    for name, importer, host, why in RULES + RULES[::-1]:
        assert resolver.resolve(name, importer) == host, (name, importer)
        assert resolver.resolve(name=name, importer=importer) == host, (name, importer)
        other = None if importer is None else Text(importer)
        assert resolver.resolve(Text(name), other) == host, (name, importer)
        assert resolver.why(name, importer) == why, (name, importer)


def test_more_queries_than_answers_kept():
    """Through every state of the answers a Resolver keeps: 16,384 kept, as many more that
    mostly miss them, which drops them, 262,144 queries that keep none, and answers kept anew,
    each of 300,000 queries of two kinds, and then the first 1,000 again, gets its own answer."""
    def expected(k):
        if k % 2:
            # The last number does not count; any other does.
            return (f"api-ms-win-core-file-l1-{k % 5}-{k}", None,
                    "kernelbase.dll" if k % 5 == 2 else None)
        return (f"api-ms-win-imp-l1-1-{k}", "impa.dll" if k % 4 else None,
                "a.dll" if k % 4 else "default.dll")
    resolver = apiset_table.Resolver(hashed_module())
    for k in [*range(300_000), *range(1000), *range(1000)]:
        name, importer, host = expected(k)
        assert resolver.resolve(name, importer) == host, (name, importer)


def test_windows7_importer_specific_hosts():
    module = os.path.join(os.environ["APISET_CASE_MODULES"], "Windows7ImporterSpecificHosts.dll")
    resolver = apiset_table.Resolver(module)
    assert resolver.resolve("api-ms-win-core-synch-l1-1-0.dll") == "kernel32.dll"
    assert resolver.resolve("api-ms-win-core-synch-l1-1-0.dll", "kernel32.dll") == "kernelbase.dll"
    assert resolver.resolve("api-ms-win-core-xstate-l1-1-0", "kernel32.dll") == "ntdll.dll"
    assert resolver.why("ext-ms-win-core-synch-l1-1-0") == "not an API set name"


def test_a_changing_buffer_is_copied():
    data = bytearray(hashed_module())
    resolver = apiset_table.Resolver(data)
    data[:] = bytes(len(data))
    assert resolver.resolve("api-ms-win-core-file-l1-2-4") == "kernelbase.dll"


def test_failures():
    with pytest.raises(apiset_table.SchemaError) as raised:
        apiset_table.Resolver(b"")
    assert raised.value.reason == "PE header out of range"
    # Only a hash table past the section makes no Resolver; read_table reads the module as ever.
    built = schema_bytes.win10([("api-a-l1-1-0", [("", "a.dll")], 0)], hash_table=True)
    built.set_header(20, 0xFFFFFF00)  # the hash table's offset
    with pytest.raises(apiset_table.SchemaError) as raised:
        apiset_table.Resolver(bytes(built.image))
    assert raised.value.reason == "hash table out of range"
    assert apiset_table.read_table(bytes(built.image)) == [("api-a-l1-1-0", "a.dll")]
    # Without a hash table the header's first bytes stand in its place: no name hashes as they
    # do, and their entry indices lie past the entries.
    unhashed = bytes(schema_bytes.win10([("api-a-l1-1-0", [("", "a.dll")], 0)]).image)
    assert apiset_table.Resolver(unhashed).why("api-a-l1-1-0") == "no such API set"
    # A name past the section fails the lookups that reach it alone.
    built = schema_bytes.win10([("api-a-l1-1-0", [("", "a.dll")], 0),
                                ("api-b-l1-1-0", [("", "b.dll")], 0)], hash_table=True)
    built.set_entry(0, schema_bytes.W10_NAME_OFFSET, 0x7FFFFFF0)
    resolver = apiset_table.Resolver(bytes(built.image))
    assert resolver.resolve("api-a-l1-1-0") is None
    assert resolver.why("API-A-L1-1-9.dll") == "lookup out of range"
    assert resolver.resolve("api-b-l1-1-0") == "b.dll"
    resolver = apiset_table.Resolver(hashed_module())
    with pytest.raises(TypeError):
        resolver.resolve(b"api-ms-win-core-file-l1-2-4")
    with pytest.raises(TypeError):
        resolver.resolve("api-ms-win-core-file-l1-2-4", importer=b"x.dll")
