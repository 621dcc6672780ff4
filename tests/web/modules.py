"""Modules for the page's tests, built with the Python tests' builder (tests/python)."""

import struct

import schema_bytes


def win10_of(schema, changes=(), added=()):
    """A module of the layout of Windows 10 and 11 holding schema's entries, with changes (name
    -> values, or None to leave the API set out) and the added (name, values) at the end."""
    changes = dict(changes)
    sets = []
    for entry in schema.entries:
        values = changes.get(entry.name, [tuple(v) for v in entry.values])
        if values is not None:
            sets.append((entry.name, values, entry.flags))
    sets += [(name, values, 0) for name, values in added]
    return bytes(schema_bytes.win10(sets).image)


def hash_key(name):
    """The part of a name that lookups compare: up to its last hyphen, ASCII letters folded."""
    return name[:name.rfind("-")].translate(str.maketrans(
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz"))


def win10_hashed(sets, factor=31):
    """A module of the layout of Windows 10 and 11 whose namespace ends in the hash table that the
    loader searches: for (name, values) each, its key's hash and entry index, in order of hash,
    and each entry's hashed length that of its key."""
    built = schema_bytes.win10([(name, values, 0) for name, values in sets])
    namespace = bytearray(built.image[built.base:built.base + built.size])
    entries = []
    for i, (name, _) in enumerate(sets):
        key = hash_key(name)
        value = 0
        data = schema_bytes.units(key)
        for k in range(0, len(data), 2):
            value = (value * factor + (data[k] | data[k + 1] << 8)) & 0xFFFFFFFF
        entries.append((value, i))
        schema_bytes.put32(namespace, schema_bytes.W10_HEADER + schema_bytes.W10_ENTRY * i + 12,
                           2 * len(key))
    table = len(namespace)
    for value, i in sorted(entries):
        namespace += value.to_bytes(4, "little") + i.to_bytes(4, "little")
    schema_bytes.put32(namespace, 4, len(namespace))
    schema_bytes.put32(namespace, 20, table)
    schema_bytes.put32(namespace, 24, factor)
    return bytes(schema_bytes.pe_image(namespace).image)


def dense_module(size, layout="windows10", name_units=12, aliases=False):
    """A module of exactly size bytes that holds as many distinct API sets as its layout's entries
    fit: each name a window of name_units units sliding one unit along one shared text, every
    entry sharing one value array and its host, the bytes that are left over after the section.
    With aliases (the layout of Windows 7 and 8), every entry but the first, which has the host,
    shares a value array that makes it an alias of the first."""
    import random

    windows10 = layout == "windows10"
    entry, header = ((schema_bytes.W10_ENTRY, schema_bytes.W10_HEADER) if windows10
                     else (schema_bytes.W7_ENTRY, schema_bytes.W7_HEADER))
    value_bytes = schema_bytes.W10_VALUE if windows10 else 4 + 16
    arrays = 2 if aliases else 1
    host = schema_bytes.units("h.dll")
    overhead = len(schema_bytes.pe_image(b"").image)
    fixed = header + arrays * value_bytes + len(host) + 2 * name_units
    count = max(0, (size - overhead - fixed) // (entry + 2))
    values = header + entry * count  # the first entry's value array; the shared one after it
    shared = values + value_bytes * (arrays - 1)
    host_at = values + arrays * value_bytes
    text_at = host_at + len(host)
    letters = random.Random(count).choices(b"abcdefghijklmnopqrstuvwxyz-", k=count + name_units)
    namespace = bytearray(text_at) + schema_bytes.units(bytes(letters).decode("ascii"))
    namespace[host_at:text_at] = host
    put = schema_bytes.put32
    if windows10:
        struct.pack_into("<IIIII", namespace, 0, 6, len(namespace), 0, count, header)
        struct.pack_into("<IIIII", namespace, values, 0, 0, 0, host_at, len(host))
        record = struct.Struct("<IIIIII")
        for i in range(count):
            record.pack_into(namespace, header + entry * i, 0, text_at + 2 * i, 2 * name_units,
                             2 * name_units, values, 1)
    else:
        put(namespace, 0, 2)
        put(namespace, schema_bytes.W7_COUNT, count)
        struct.pack_into("<IIIII", namespace, values, 1, 0, 0, host_at, len(host))
        if aliases:
            struct.pack_into("<IIIII", namespace, shared, 2, text_at, 2 * name_units, 0, 0)
        record = struct.Struct("<III")
        for i in range(count):
            record.pack_into(namespace, header + entry * i, text_at + 2 * i, 2 * name_units,
                             values if i == 0 else shared)
    image = schema_bytes.pe_image(bytes(namespace),
                                  trailing=max(0, size - overhead - len(namespace))).image
    assert len(image) == size or count == 0
    return bytes(image)
