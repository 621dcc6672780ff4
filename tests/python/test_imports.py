"""Resolver.imports, apiset_table.imports and python3 -m apiset_table imports: a binary's DLL
names with their hosts, the importer it defaults to, the inputs it takes and how it fails."""

import io
import json
import pickle
import struct
import subprocess
import sys

import pytest

import apiset_table
import schema_bytes
import support

SCHEMA = bytes(schema_bytes.win10([
    ("api-ms-win-core-file-l1-2-4", [("", "kernelbase.dll"), ("app.dll", "own.dll")], 0),
    ("ext-ms-win-none-l1-1-0", [], 0),
], hash_table=True).image)

DATA_RVA = 0x2000


def pe_image(imports=(), delays=(), forwarders=(), export_name=None, plus=False):
    """A PE image of headers and one data section at DATA_RVA: import descriptors of imports,
    delay-load descriptors of delays, and an export directory (named export_name) whose address
    table holds forwarders, an empty one an export of code."""
    data = bytearray()

    def put(text):
        at = DATA_RVA + len(data)
        data.extend(text.encode("latin-1") + b"\0")
        return at

    def align():
        data.extend(bytes(-len(data) % 4))

    directories = [(0, 0)] * 16
    if imports:
        names = [put(n) for n in imports]
        align()
        directories[1] = (DATA_RVA + len(data), 20 * (len(names) + 1))
        for n in names:
            data.extend(struct.pack("<5I", 0, 0, 0, n, 0))
        data.extend(bytes(20))
    if delays:
        names = [put(n) for n in delays]
        align()
        directories[13] = (DATA_RVA + len(data), 32 * (len(names) + 1))
        for n in names:
            data.extend(struct.pack("<8I", 1, n, 0, 0, 0, 0, 0, 0))
        data.extend(bytes(32))
    if forwarders or export_name:
        align()
        directory = DATA_RVA + len(data)
        table = directory + 40
        data.extend(bytes(40 + 4 * len(forwarders)))
        # The forwarders' strings follow, within the directory's range.
        strings = [put(f) if f else 0x1000 for f in forwarders]
        name = put(export_name) if export_name else 0
        start = directory - DATA_RVA
        struct.pack_into("<10I", data, start, 0, 0, 0, name, 1, len(strings), 0, table, 0, 0)
        struct.pack_into(f"<{len(strings)}I", data, start + 40, *strings)
        directories[0] = (directory, DATA_RVA + len(data) - directory)
    optional_size = 240 if plus else 224
    headers = bytearray(0x400)
    struct.pack_into("<H", headers, 0, 0x5A4D)
    struct.pack_into("<I", headers, 60, 0x40)  # e_lfanew
    struct.pack_into("<IHHIIIHH", headers, 0x40, 0x4550, 0x8664 if plus else 0x14C, 1, 0, 0, 0,
                     optional_size, 0)
    optional = 0x40 + 24
    struct.pack_into("<H", headers, optional, 0x20B if plus else 0x10B)
    struct.pack_into("<I", headers, optional + 60, 0x400)  # SizeOfHeaders
    count = optional + (108 if plus else 92)
    struct.pack_into("<I", headers, count, 16)
    for d, (rva, size) in enumerate(directories):
        struct.pack_into("<II", headers, count + 4 + 8 * d, rva, size)
    section = optional + optional_size
    headers[section:section + 8] = b".data\0\0\0"
    struct.pack_into("<IIII", headers, section + 8, len(data), DATA_RVA, len(data), 0x400)
    return bytes(headers + data)


IMAGE = pe_image(imports=["KERNEL32.dll", "API-MS-WIN-CORE-FILE-L1-2-0.DLL",
                          "api-ms-win-gone-l1-1-0.dll"],
                 delays=["api-ms-win-core-file-l1-2-4.dll"],
                 forwarders=["api-ms-win-core-file-l1-2-4.ReadFile", "", "ntdll.#7"],
                 export_name="app.dll")
Import = apiset_table.Import


def expected(own_host):
    """IMAGE's imports, with own_host for the import of the API set that app.dll has a host of
    its own for: only an import directory's name resolves with the binary as the importer."""
    return [
        Import("import", "KERNEL32.dll", "KERNEL32.dll", None, None),
        Import("import", "API-MS-WIN-CORE-FILE-L1-2-0.DLL", own_host, None, None),
        Import("import", "api-ms-win-gone-l1-1-0.dll", None, "no such API set", None),
        Import("delay", "api-ms-win-core-file-l1-2-4.dll", "kernelbase.dll", None, None),
        Import("forward", "api-ms-win-core-file-l1-2-4", "kernelbase.dll", None, "ReadFile"),
        Import("forward", "ntdll", "ntdll", None, "#7"),
    ]


@pytest.fixture
def files(tmp_path):
    schema = tmp_path / "apisetschema.dll"
    schema.write_bytes(SCHEMA)
    binary = tmp_path / "APP.DLL"
    binary.write_bytes(IMAGE)
    other = tmp_path / "other.exe"
    other.write_bytes(IMAGE)
    return schema, binary, other


@pytest.mark.parametrize("plus", [False, True])
def test_each_name_with_its_host_in_directory_order(plus):
    image = IMAGE if not plus else pe_image(
        imports=["KERNEL32.dll", "API-MS-WIN-CORE-FILE-L1-2-0.DLL", "api-ms-win-gone-l1-1-0.dll"],
        delays=["api-ms-win-core-file-l1-2-4.dll"],
        forwarders=["api-ms-win-core-file-l1-2-4.ReadFile", "", "ntdll.#7"], export_name="app.dll",
        plus=True)
    found = apiset_table.Resolver(SCHEMA).imports(image)
    assert found == expected("own.dll")  # the export directory names app.dll
    item = found[4]
    assert (item.kind, item.name, item.host, item.why, item.symbol) == tuple(item)
    assert item._asdict()["symbol"] == "ReadFile"


@pytest.mark.parametrize("pe, importer, own_host", [
    ("binary", None, "own.dll"),  # the path's base name, APP.DLL, folded
    ("other", None, "kernelbase.dll"),  # other.exe, though its export directory names app.dll
    ("other", "C:\\Apps\\app.dll", "own.dll"),
    ("binary", "", "kernelbase.dll"),  # an empty importer: none
    ("bytes", None, "own.dll"),  # no path: the export directory's app.dll
    ("stream", None, "own.dll"),
    ("bytes-without-export-name", None, "kernelbase.dll"),
])
def test_the_importer_defaults_to_the_file_name_then_the_export_name(files, pe, importer,
                                                                     own_host):
    schema, binary, other = files
    data = {"binary": binary, "other": other, "bytes": IMAGE, "stream": io.BytesIO(IMAGE),
            "bytes-without-export-name": pe_image(
                imports=["KERNEL32.dll", "API-MS-WIN-CORE-FILE-L1-2-0.DLL",
                         "api-ms-win-gone-l1-1-0.dll"],
                delays=["api-ms-win-core-file-l1-2-4.dll"],
                forwarders=["api-ms-win-core-file-l1-2-4.ReadFile", "", "ntdll.#7"])}[pe]
    found = apiset_table.Resolver(schema).imports(data, importer=importer)
    assert found == expected(own_host)


def test_every_input_of_read_table_and_the_one_call_form(files):
    schema, binary, _ = files
    resolver = apiset_table.Resolver(schema)
    want = resolver.imports(IMAGE)
    doubled = bytes(b for b in IMAGE for _ in (0, 1))
    with open(binary, "rb") as stream:
        for data in (bytearray(IMAGE), memoryview(IMAGE), memoryview(doubled)[1::2], str(binary),
                     binary, stream):
            assert resolver.imports(data, importer="app.dll") == want
    assert apiset_table.imports(binary, schema) == want
    assert apiset_table.imports(IMAGE, SCHEMA, importer="x.dll") == expected("kernelbase.dll")


@pytest.mark.parametrize("data, reason, offset", [
    (b"", "not a PE image", 0),
    (b"MZ" + bytes(100), "not a PE image", 0),
    (IMAGE[:0x50], "PE header out of range", 0x40 + 20),
    # The import directory's entry (PE32: optional header at 0x58, its directories at 96) names
    # an RVA that no section maps.
    (pe_image(imports=["a.dll"])[:0xC0] + struct.pack("<I", 0x9000) +
     pe_image(imports=["a.dll"])[0xC4:],
     "directory out of range", 0xC0),
])
def test_a_binary_that_cannot_be_read_raises_image_error(data, reason, offset):
    with pytest.raises(apiset_table.ImageError) as caught:
        apiset_table.Resolver(SCHEMA).imports(data)
    error = caught.value
    assert isinstance(error, ValueError)
    assert (error.reason, error.offset) == (reason, offset)
    assert str(error) == f"{reason} at byte {offset}"
    again = pickle.loads(pickle.dumps(error))
    assert (type(again), again.reason, again.offset) == (apiset_table.ImageError, reason, offset)


def test_what_imports_does_not_take(files):
    resolver = apiset_table.Resolver(SCHEMA)
    with pytest.raises(TypeError):
        resolver.imports(3)
    with pytest.raises(TypeError):
        resolver.imports(IMAGE, importer=b"app.dll")
    with pytest.raises(OSError):
        resolver.imports(files[0].parent / "missing.dll")


def run(*args, stdout=subprocess.PIPE, stdin=b""):
    return subprocess.run([sys.executable, "-m", "apiset_table", "imports", *map(str, args)],
                          input=stdin, stdout=stdout, stderr=subprocess.PIPE, check=False)


def test_the_command_prints_a_line_per_name_and_says_why_one_does_not_resolve(files):
    schema, binary, other = files
    done = run(schema, binary, other)
    assert done.returncode == 4
    lines = done.stdout.decode().splitlines()
    assert lines[:6] == [
        f"{binary}: import KERNEL32.dll => KERNEL32.dll",
        f"{binary}: import API-MS-WIN-CORE-FILE-L1-2-0.DLL => own.dll",
        f"{binary}: import api-ms-win-gone-l1-1-0.dll => ",
        f"{binary}: delay api-ms-win-core-file-l1-2-4.dll => kernelbase.dll",
        f"{binary}: forward api-ms-win-core-file-l1-2-4 => kernelbase.dll",
        f"{binary}: forward ntdll => ntdll"]
    assert lines[7] == f"{other}: import API-MS-WIN-CORE-FILE-L1-2-0.DLL => kernelbase.dll"
    assert len(lines) == 12
    assert done.stderr.decode().splitlines() == [
        f"apiset_table: {p}: import api-ms-win-gone-l1-1-0.dll: no such API set"
        for p in (binary, other)]


def test_the_command_as_json(files):
    schema, binary, _ = files
    done = run("--json", schema, binary)
    assert done.returncode == 4
    document = json.loads(done.stdout)
    assert document["file"] == str(binary)
    assert [Import(**item) for item in document["imports"]] == expected("own.dll")


def test_the_command_statuses(files, tmp_path):
    schema, binary, _ = files
    resolved = tmp_path / "resolved.dll"
    resolved.write_bytes(pe_image(imports=["api-ms-win-core-file-l1-2-9.dll", "user32.dll"]))
    done = run(schema, resolved)
    assert (done.returncode, done.stderr) == (0, b"")
    # A file that is no binary, or missing, is its own failure; the others are still printed.
    done = run(schema, schema, resolved)
    assert done.returncode == 0  # a schema module is a binary, without imports
    not_binary = tmp_path / "text.txt"
    not_binary.write_bytes(b"not a binary")
    done = run(schema, tmp_path / "missing.dll", not_binary, resolved)
    assert done.returncode == 1
    assert done.stdout.decode().splitlines() == [
        f"{resolved}: import api-ms-win-core-file-l1-2-9.dll => kernelbase.dll",
        f"{resolved}: import user32.dll => user32.dll"]
    assert done.stderr.decode().splitlines() == [
        f"apiset_table: {tmp_path / 'missing.dll'}: No such file or directory",
        f"apiset_table: {not_binary}: not a PE image at byte 0"]
    assert run(not_binary, resolved).returncode == 1  # the schema module itself
    assert run(schema).returncode == 2
    assert run(schema, "-", "-").returncode == 2
    assert run(schema, "-", stdin=resolved.read_bytes()).stdout.decode().startswith("-: import ")
    with open("/dev/full", "wb") as full:
        assert run(schema, resolved, stdout=full).returncode == 3


def test_the_command_ends_quietly_when_its_reader_goes(files):
    schema, binary, _ = files
    # Enough lines to fill a pipe that no one reads any more.
    script = (f'"{sys.executable}" -m apiset_table imports {schema.name} ' +
              f"{binary.name} " * 3000 + '| head -c 0; echo "${PIPESTATUS[0]}" >&2')
    done = subprocess.run(["bash", "-c", script], capture_output=True, check=False,
                          cwd=schema.parent)
    assert done.stderr.decode().splitlines()[-1] == "141", done.stderr.decode()[-500:]


def test_every_binary_of_wine_reads():
    """Wine's own PE binaries, which no one here wrote: each reads, every import names a DLL, and
    every forwarder's symbol is the part after the string's last '.'. (GNU ld, which links them,
    leaves the delay-load directory empty.)"""
    for module in support.WINE_MODULES:
        resolver = apiset_table.Resolver(module)
        binaries = sorted(module.parent.glob("*.dll")) + sorted(module.parent.glob("*.exe"))
        assert len(binaries) > 100, module.parent
        kinds = set()
        for binary in binaries:
            for item in resolver.imports(binary):
                kinds.add(item.kind)
                assert item.name
                assert (item.symbol is not None) == (item.kind == "forward"), item
                assert item.symbol is None or "." not in item.symbol, item
                assert (item.host is None) == (item.why is not None), item
        assert kinds == {"import", "forward"}, (module, kinds)
