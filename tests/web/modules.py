"""Modules for the page's tests, built with the Python tests' builder (tests/python)."""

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
