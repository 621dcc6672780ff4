"""Schema modules built byte by byte for the Python tests, in the layouts that
src/libapiset/schema_layout.h describes: a PE image whose ".apiset" section holds a namespace of
Windows 7 and 8 or of Windows 10 and 11. Every builder returns the image as a bytearray and the
positions of its fields, so that a test can break one of them."""

import struct
from dataclasses import dataclass, field

LFANEW = 0x80
OPTIONAL_HEADER_SIZE = 224
SECTION_TABLE = LFANEW + 24 + OPTIONAL_HEADER_SIZE
SECTION_HEADER_SIZE = 40
SIZE_OF_RAW_DATA = 16  # in a section header
POINTER_TO_RAW_DATA = 20
SECTIONS_BEFORE = (b".text", b".rsrc")
SECTIONS_AFTER = (b".reloc",)


def units(text):
    """The UTF-16LE bytes of text, lone surrogates included."""
    return text.encode("utf-16-le", "surrogatepass")


def put32(image, position, value):
    struct.pack_into("<I", image, position, value)


def get32(image, position):
    return struct.unpack_from("<I", image, position)[0]


@dataclass
class Built:
    image: bytearray
    section_header: int  # image position of the .apiset section header
    base: int  # image position of the raw data, from which namespace offsets count
    size: int  # SizeOfRawData
    entries: list = field(default_factory=list)  # image position of each entry
    value_arrays: list = field(default_factory=list)  # image position of each value array
    name_offsets: list = field(default_factory=list)  # namespace offset of each name

    def set_section(self, offset, value):
        put32(self.image, self.section_header + offset, value)

    def set_header(self, offset, value):
        put32(self.image, self.base + offset, value)

    def set_entry(self, i, offset, value):
        put32(self.image, self.entries[i] + offset, value)

    def set_value(self, i, offset, value):
        put32(self.image, self.value_arrays[i] + offset, value)


def pe_image(namespace, section_name=b".apiset", trailing=0):
    """A PE image of four sections whose third, section_name, holds the namespace bytes."""
    sections = SECTIONS_BEFORE + (section_name,) + SECTIONS_AFTER
    raw = (SECTION_TABLE + SECTION_HEADER_SIZE * len(sections) + 0x1FF) // 0x200 * 0x200
    image = bytearray(raw + len(namespace) + trailing)
    image[0:2] = b"MZ"
    put32(image, 60, LFANEW)
    image[LFANEW:LFANEW + 4] = b"PE\0\0"
    struct.pack_into("<HHH", image, LFANEW + 4, 0x014C, len(sections), 0)
    struct.pack_into("<H", image, LFANEW + 20, OPTIONAL_HEADER_SIZE)
    struct.pack_into("<H", image, LFANEW + 24, 0x010B)
    for i, name in enumerate(sections):
        position = SECTION_TABLE + SECTION_HEADER_SIZE * i
        image[position:position + 8] = name.ljust(8, b"\0")[:8]
    header = SECTION_TABLE + SECTION_HEADER_SIZE * len(SECTIONS_BEFORE)
    put32(image, header + 8, len(namespace))
    put32(image, header + SIZE_OF_RAW_DATA, len(namespace))
    put32(image, header + POINTER_TO_RAW_DATA, raw)
    image[raw:raw + len(namespace)] = namespace
    return Built(image, header, raw, len(namespace))


# The layout of Windows 7 and 8: offsets of schema_layout.h's namespace win7.
W7_COUNT, W7_HEADER = 4, 8
W7_NAME_OFFSET, W7_NAME_LENGTH, W7_VALUES_OFFSET, W7_ENTRY = 0, 4, 8, 12
W7_VALUE_COUNT = 0
W7_REF_NAME_OFFSET, W7_REF_NAME_LENGTH = 4, 8  # in a value array, of value 0
W7_HOST_OFFSET, W7_HOST_LENGTH = 12, 16


def win7(api_sets, header_word=2, section_name=b".apiset"):
    """A namespace of Windows 7 and 8. api_sets: (name, host) for an API set of one value, or
    (name, index) for an alias of the API set at that index of the list."""
    count = len(api_sets)
    cursor = W7_HEADER + W7_ENTRY * count
    values = []
    for _ in api_sets:
        values.append(cursor)
        cursor += 4 + 16
    strings = bytearray()
    names, hosts = [], []
    for name, target in api_sets:
        names.append(cursor + len(strings))
        strings += units(name)
        host = target if isinstance(target, str) else ""
        hosts.append(cursor + len(strings) if host else 0)
        strings += units(host)
    namespace = bytearray(cursor) + strings
    put32(namespace, 0, header_word)
    put32(namespace, W7_COUNT, count)
    for i, (name, target) in enumerate(api_sets):
        entry = W7_HEADER + W7_ENTRY * i
        struct.pack_into("<III", namespace, entry, names[i], len(units(name)), values[i])
        alias = not isinstance(target, str)
        host = "" if alias else target
        ref = names[target] if alias else 0
        ref_length = len(units(api_sets[target][0])) if alias else 0
        struct.pack_into("<IIIII", namespace, values[i], 2 if alias else 1, ref, ref_length,
                         hosts[i], len(units(host)))
    built = pe_image(namespace, section_name)
    built.entries = [built.base + W7_HEADER + W7_ENTRY * i for i in range(count)]
    built.value_arrays = [built.base + v for v in values]
    built.name_offsets = names
    return built


# The layout of Windows 10 and 11: offsets of schema_layout.h's namespace win10.
W10_VERSION, W10_SIZE, W10_FLAGS, W10_COUNT, W10_ENTRY_OFFSET = 0, 4, 8, 12, 16
W10_HEADER = 28
W10_ENTRY_FLAGS, W10_NAME_OFFSET, W10_NAME_LENGTH = 0, 4, 8
W10_VALUE_OFFSET, W10_VALUE_COUNT, W10_ENTRY = 16, 20, 24
W10_IMPORTER_OFFSET, W10_IMPORTER_LENGTH, W10_HOST_OFFSET, W10_HOST_LENGTH = 4, 8, 12, 16
W10_VALUE = 20


def name_hash(key, factor=31):
    """The hash of a key as the loader computes it: ASCII letters folded, 32-bit."""
    h = 0
    for k in range(0, len(units(key)), 2):
        unit = int.from_bytes(units(key)[k:k + 2], "little")
        if 0x41 <= unit <= 0x5A:
            unit += 0x20
        h = (h * factor + unit) & 0xFFFFFFFF
    return h


def win10(api_sets, hash_table=False):
    """A namespace of Windows 10 and 11, version 6. api_sets: (name, [(importer, host), ...],
    flags); equal strings are stored once, an empty one at offset 0. With hash_table, a sorted
    hash table of each name up to its last hyphen follows the strings, which that part of the
    name is the hashed length of; without, the hash table's offset is 0."""
    count = len(api_sets)
    cursor = W10_HEADER + W10_ENTRY * count
    values = []
    for _, pairs, _ in api_sets:
        values.append(cursor)
        cursor += W10_VALUE * len(pairs)
    strings = bytearray()
    placed = {}

    def place(text):
        if not text:
            return 0
        if text not in placed:
            placed[text] = cursor + len(strings)
            strings.extend(units(text))
        return placed[text]

    names = [place(name) for name, _, _ in api_sets]
    value_strings = [[(place(i), place(h)) for i, h in pairs] for _, pairs, _ in api_sets]
    namespace = bytearray(cursor) + strings
    namespace += bytes(-len(namespace) % 4)
    keys = [name[:name.rfind("-")] if "-" in name else name for name, _, _ in api_sets]
    hash_offset = len(namespace) if hash_table else 0
    if hash_table:
        for h, i in sorted((name_hash(key), i) for i, key in enumerate(keys)):
            namespace += struct.pack("<II", h, i)
    struct.pack_into("<IIIIIII", namespace, 0, 6, len(namespace), 0, count, W10_HEADER,
                     hash_offset, 31)
    for i, (name, pairs, flags) in enumerate(api_sets):
        hashed = len(units(keys[i])) if hash_table else len(units(name))
        struct.pack_into("<IIIIII", namespace, W10_HEADER + W10_ENTRY * i, flags, names[i],
                         len(units(name)), hashed, values[i], len(pairs))
        for j, ((importer, host), (io, ho)) in enumerate(zip(pairs, value_strings[i])):
            struct.pack_into("<IIIII", namespace, values[i] + W10_VALUE * j, 0, io,
                             len(units(importer)), ho, len(units(host)))
    built = pe_image(namespace)
    built.entries = [built.base + W10_HEADER + W10_ENTRY * i for i in range(count)]
    built.value_arrays = [built.base + v for v in values]
    built.name_offsets = names
    return built


def overlapping_values(section, host=""):
    """A hostile namespace of Windows 10 and 11 of section bytes: entries fill its first half and
    one value array the rest, and every entry's values are that whole array, so that its entries
    view about section² / 960 value entries. Names and importers are empty, at offset 0; every
    host is host, stored once at the end."""
    entries = (section // 2 - W10_HEADER) // W10_ENTRY
    values_at = section // 2
    host_at = section - len(units(host))
    values = (host_at - values_at) // W10_VALUE
    namespace = bytearray(section)
    struct.pack_into("<IIIIIII", namespace, 0, 6, section, 0, entries, W10_HEADER, 0, 31)
    namespace[W10_HEADER:W10_HEADER + W10_ENTRY * entries] = struct.pack(
        "<IIIIII", 0, 0, 0, 0, values_at, values) * entries
    namespace[values_at:values_at + W10_VALUE * values] = struct.pack(
        "<IIIII", 0, 0, 0, host_at if host else 0, len(units(host))) * values
    namespace[host_at:] = units(host)
    return pe_image(namespace)


def repeated_entry(count, name="api-x-l1-1-0", host="x.dll"):
    """A namespace of Windows 10 and 11 of count entries that are one API set of one value, name
    and value stored once: count entries in 24 bytes each."""
    cursor = W10_HEADER + W10_ENTRY * count
    strings = units(name) + units(host)
    namespace = bytearray(cursor + W10_VALUE) + strings
    struct.pack_into("<IIIIIII", namespace, 0, 6, len(namespace), 0, count, W10_HEADER, 0, 31)
    namespace[W10_HEADER:cursor] = struct.pack(
        "<IIIIII", 0, cursor + W10_VALUE, len(units(name)), len(units(name)), cursor, 1) * count
    struct.pack_into("<IIIII", namespace, cursor, 0, 0, 0, cursor + W10_VALUE + len(units(name)),
                     len(units(host)))
    return pe_image(namespace)
