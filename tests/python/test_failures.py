"""Failures: each reason of apiset/status.h raised as SchemaError, and hostile bytes that never
take the interpreter down."""

import mmap
import pickle
import struct

import pytest

import apiset_table
import schema_bytes as sb
from support import FUZZ_SEEDS


def win7_sample():
    return sb.win7([("api-a", "a.dll"), ("api-b", "b.dll"), ("api-c", 0)])


def win10_sample():
    return sb.win10([("api-a-l1-1-0", [("", "a.dll"), ("x.exe", "ax.dll")], 1),
                     ("api-b-l1-1-0", [("", "b.dll")], 1)])


def broken(build, patch):
    module = build()
    patch(module)
    return bytes(module.image)


def lfanew_near_end(m):
    # NumberOfSections still lies within the image, SizeOfOptionalHeader no longer.
    sb.put32(m.image, 60, len(m.image) - 21)


def entry_past_image():
    # Two entries in 24 bytes of raw data, which end the image: entry 0 passes every test (its
    # value array lies over the header and itself), entry 1 runs 8 bytes past the end.
    namespace = bytearray(24)
    struct.pack_into("<IIIII", namespace, 0, 0, 2, 0, 0, 4)
    return bytes(sb.pe_image(namespace).image)


def alias_to(offset):
    def patch(m):
        m.set_value(2, sb.W7_REF_NAME_OFFSET, offset)
    return patch


def cycle(m):
    m.set_value(2, sb.W7_REF_NAME_OFFSET, m.name_offsets[1])
    m.set_value(1, sb.W7_VALUE_COUNT, 2)
    m.set_value(1, sb.W7_REF_NAME_OFFSET, m.name_offsets[2])
    # An alias names the API set it refers to; an empty name there would make the entry one with
    # an importer-specific host, should the bytes behind its value array read as one.
    m.set_value(1, sb.W7_REF_NAME_LENGTH, 2)


SECTION_TABLE = sb.SECTION_TABLE

# reason, module bytes, the offset where it is defined (None: not checked).
REASONS = [
    ("PE header out of range", b"", None),
    ("PE header out of range", broken(win7_sample, lfanew_near_end), None),
    ("section header out of range",
     broken(win7_sample, lambda m: struct.pack_into("<H", m.image, sb.LFANEW + 20, 0xFFFF)), None),
    ("section missing", bytes(sb.win7([("api-a", "a.dll")], section_name=b".rdata").image),
     SECTION_TABLE),
    ("section missing", bytes(sb.win7([("api-a", "a.dll")], section_name=b".apise").image),
     SECTION_TABLE),
    ("raw data out of range",
     broken(win7_sample, lambda m: m.set_section(sb.SIZE_OF_RAW_DATA, m.size + 1)), None),
    ("raw data out of range",
     broken(win7_sample, lambda m: m.set_section(sb.POINTER_TO_RAW_DATA, len(m.image) + 1)),
     None),
    ("namespace too short",
     broken(win7_sample, lambda m: m.set_section(sb.SIZE_OF_RAW_DATA, 7)), None),
    ("entry table out of range",
     broken(win7_sample, lambda m: m.set_header(sb.W7_COUNT, m.size // 12 + 1)), None),
    ("entry out of range", entry_past_image(), None),
    ("name out of range",
     broken(win7_sample, lambda m: m.set_entry(1, sb.W7_NAME_LENGTH, m.size)), None),
    ("values out of range",
     broken(win7_sample, lambda m: m.set_entry(1, sb.W7_VALUES_OFFSET, m.size - 19)), None),
    ("host out of range",
     broken(win7_sample, lambda m: m.set_value(0, sb.W7_HOST_OFFSET, m.size + 1)), None),
    ("value count invalid",
     broken(win7_sample, lambda m: m.set_value(1, sb.W7_VALUE_COUNT, 3)), None),
    ("alias target missing", broken(win7_sample, alias_to(1)), None),
    ("alias cycle", broken(win7_sample, cycle), None),
    # The layout of Windows 10 and 11: its failure is the one reported.
    ("entry table out of range",
     broken(win10_sample, lambda m: m.set_header(sb.W10_ENTRY_OFFSET, m.size)), None),
    ("name out of range",
     broken(win10_sample, lambda m: m.set_entry(0, sb.W10_NAME_OFFSET, m.size + 2)), None),
    ("values out of range",
     broken(win10_sample, lambda m: m.set_entry(1, sb.W10_VALUE_OFFSET, m.size - 4)), None),
    ("host out of range",
     broken(win10_sample, lambda m: m.set_value(1, sb.W10_HOST_LENGTH, m.size)), None),
]


@pytest.mark.parametrize("read", [apiset_table.read_table, apiset_table.read_schema],
                         ids=["read_table", "read_schema"])
@pytest.mark.parametrize("reason, data, offset", REASONS,
                         ids=[f"{r[0]}-{i}" for i, r in enumerate(REASONS)])
def test_each_reason_is_raised(read, reason, data, offset):
    with pytest.raises(apiset_table.SchemaError) as raised:
        read(data)
    assert raised.value.reason == reason
    if offset is not None:
        assert raised.value.offset == offset
    assert isinstance(raised.value, ValueError)
    # Bytes that are plainly no schema module say so first (test_results.py).
    message = f"{reason} at byte {raised.value.offset}"
    assert str(raised.value) in (message, f"{raised.value.what}: {message}")


@pytest.mark.parametrize("read", [apiset_table.read_table, apiset_table.read_schema],
                         ids=["read_table", "read_schema"])
def test_an_image_of_4_gib_is_too_large(tmp_path, read):
    """Decoded in place: a sparse file, mapped, is neither read nor copied."""
    path = tmp_path / "large.dll"
    with open(path, "wb") as file:
        file.truncate(1 << 32)
    with open(path, "rb") as file, mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ) as data:
        with pytest.raises(apiset_table.SchemaError) as raised:
            read(data)
    assert (raised.value.reason, raised.value.offset) == ("image too large", 1 << 32)


def test_a_later_value_out_of_range_fails_only_the_schema():
    """The table reads the first value of each API set; the schema reads them all."""
    module = win10_sample()
    module.set_value(0, sb.W10_VALUE + sb.W10_IMPORTER_OFFSET, module.size + 2)
    data = bytes(module.image)
    assert apiset_table.read_table(data) == [("api-a-l1-1-0", "a.dll"), ("api-b-l1-1-0", "b.dll")]
    with pytest.raises(apiset_table.SchemaError) as raised:
        apiset_table.read_schema(data)
    assert raised.value.reason == "importer out of range"


def test_schema_error_survives_pickling():
    error = apiset_table.SchemaError("name out of range", 1234)
    copy = pickle.loads(pickle.dumps(error))
    assert (type(copy), copy.reason, copy.offset, str(copy)) == \
        (apiset_table.SchemaError, "name out of range", 1234, str(error))


@pytest.mark.parametrize("read", [apiset_table.read_table, apiset_table.read_schema],
                         ids=["read_table", "read_schema"])
def test_every_fuzz_seed_gives_a_result_or_schema_error(read):
    """Each seed as bytes and as a bytearray, and with its last byte cut off: a list or a
    Schema, or SchemaError; nothing else, and the interpreter lives on."""
    outcomes = set()
    for seed in FUZZ_SEEDS:
        data = seed.read_bytes()
        for variant in (data, bytearray(data), data[:-1]):
            try:
                result = read(variant)
            except apiset_table.SchemaError as error:
                outcomes.add(error.reason)
            else:
                assert isinstance(result, (list, apiset_table.Schema)), seed
                outcomes.add("decoded")
    # The seeds lie on both sides of the decoder's bounds.
    assert "decoded" in outcomes and len(outcomes) >= 2
