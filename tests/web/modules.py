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
