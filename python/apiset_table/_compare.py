"""What changed between two API set schemas: the API sets added, removed and re-hosted.

    >>> old = apiset_table.read_schema("old/apisetschema.dll")
    >>> new = apiset_table.read_schema("new/apisetschema.dll")
    >>> result = compare(old, new)
    >>> result["counts"]
    {'added': 1, 'removed': 1, 'rehosted': 1}
    >>> print("\\n".join(table_lines(result)))

Each schema is taken as its table shows it: one row per distinct API set name, in the table's
order, with the default host read_table gives it and the importer-specific values (the values
after the first) of the entry that gives it that host. An API set is re-hosted when its default host or its
importer-specific values (importers and hosts, in order) differ; module names are compared with
ASCII letters folded, as the loader compares them. The page apiset-table.html compares in the
same way and shows the same lines.
"""

from __future__ import annotations

# typing.TYPE_CHECKING, which type checkers take as true, without importing typing.
TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any, Dict, List, Optional, Set, Tuple

    from apiset_table import Entry, Schema

    Row = Tuple[str, List[Tuple[str, str]]]

__all__ = ["compare", "table_lines"]

_FOLD = str.maketrans("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz")


def _fold(text: str) -> str:
    return text.translate(_FOLD)


def _order(name: str) -> bytes:
    """The table's order: UTF-16 code units compared as unsigned numbers, a prefix first."""
    return name.encode("utf-16-be", "surrogatepass")


def _rows(schema: Schema) -> Dict[str, Row]:
    """name -> (default host, [(importer, host), ...]) of each distinct API set."""
    by_name: Dict[str, List[Entry]] = {}
    for entry in schema.entries:
        by_name.setdefault(entry.name, []).append(entry)

    def host(entry: Entry, seen: Set[str]) -> str:
        # An alias (Windows 7 and 8) names the API set whose host it takes.
        if not entry.values:
            return ""
        first = entry.values[0][1]
        if not entry.alias:
            return first
        if first in seen:
            return ""
        return name_host(first, seen | {first})[0]

    def name_host(name: str, seen: Set[str]) -> Tuple[str, Optional[Entry]]:
        # Of several entries of one name, the first that gives it a host.
        entries = by_name.get(name, [])
        for entry in entries:
            found = host(entry, seen)
            if found:
                return found, entry
        return "", entries[0] if entries else None

    rows: Dict[str, Row] = {}
    for name in by_name:
        default, entry = name_host(name, {name})
        # An alias's one value names the API set it refers to.
        importers = [] if entry is None or entry.alias else list(entry.values[1:])
        rows[name] = (default, [(importer, to) for importer, to in importers])
    return rows


def _side(row: Row) -> Dict[str, Any]:
    default, importers = row
    return {"host": default, "importers": [[importer, to] for importer, to in importers]}


def _same(a: Row, b: Row) -> bool:
    return _fold(a[0]) == _fold(b[0]) and len(a[1]) == len(b[1]) and all(
        _fold(x[0]) == _fold(y[0]) and _fold(x[1]) == _fold(y[1]) for x, y in zip(a[1], b[1]))


def compare(old: Schema, new: Schema) -> Dict[str, Any]:
    """The differences from schema old to schema new (two read_schema results), as a dict of
    plain values that json.dumps takes:

      added     [{"name", "host", "importers": [[importer, host], ...]}] of new only
      removed   the same, of old only
      rehosted  [{"name", "old": {"host", "importers"}, "new": {"host", "importers"}}]
      counts    {"added": n, "removed": n, "rehosted": n}

    Each list is in the table's order of names. "host" is "" for an API set without one.
    """
    before, after = _rows(old), _rows(new)
    added = [dict(name=name, **_side(after[name]))
             for name in sorted(after.keys() - before.keys(), key=_order)]
    removed = [dict(name=name, **_side(before[name]))
               for name in sorted(before.keys() - after.keys(), key=_order)]
    rehosted = [{"name": name, "old": _side(before[name]), "new": _side(after[name])}
                for name in sorted(before.keys() & after.keys(), key=_order)
                if not _same(before[name], after[name])]
    return {"added": added, "removed": removed, "rehosted": rehosted,
            "counts": {"added": len(added), "removed": len(removed), "rehosted": len(rehosted)}}


def _describe(side: Dict[str, Any]) -> str:
    def host(text: str) -> str:
        return text if text else "(no host)"

    return host(side["host"]) + "".join(f"; {who}: {host(to)}" for who, to in side["importers"])


def table_lines(result: Dict[str, Any]) -> List[str]:
    """The lines of a compare() result in the table's order of names, as the page shows them:
    "+ NAME => HOSTS" added, "- NAME => HOSTS" removed, "~ NAME => HOSTS (was HOSTS)" re-hosted,
    where HOSTS is the default host ("(no host)" for none) and "; IMPORTER: HOST" for each
    importer-specific value."""
    lines = [(item["name"], f"+ {item['name']} => {_describe(item)}") for item in result["added"]]
    lines += [(item["name"], f"- {item['name']} => {_describe(item)}")
              for item in result["removed"]]
    lines += [(item["name"],
               f"~ {item['name']} => {_describe(item['new'])} (was {_describe(item['old'])})")
              for item in result["rehosted"]]
    return [line for _, line in sorted(lines, key=lambda pair: _order(pair[0]))]
