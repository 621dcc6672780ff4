"""What changed between two API set schema modules: the API sets added, removed and re-hosted.

    >>> old = read("old/apisetschema.dll")
    >>> new = read("new/apisetschema.dll")
    >>> result = compare(old, new)
    >>> result["counts"]
    {'added': 1, 'removed': 1, 'rehosted': 1}
    >>> print("\\n".join(table_lines(result)))

The library decides and this module only converts: each module is read as its table, one line
per distinct API set name in the table's order, with the default host read_table gives it and the
importer-specific hosts of the entry that gave it that host; the library's comparison gives the
API sets that differ. An API set is re-hosted when its default host or its importer-specific
hosts (importers and hosts, in order) differ; module names are compared with ASCII letters
folded, as the loader compares them. The page apiset-table.html compares with the same call.
"""

from __future__ import annotations

# typing.TYPE_CHECKING, which type checkers take as true, without importing typing.
TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any, Dict, List

    from apiset_table import Data

import apiset_table
from apiset_table import _native

__all__ = ["compare", "read", "table_lines"]


def read(data: Data) -> _native.ComparedTable:
    """A module's table with its importer-specific hosts, to compare: data as for read_table.
    Raises as read_schema does."""
    return _native.read_compared_table(apiset_table._bytes_of(data))


def compare(old: _native.ComparedTable, new: _native.ComparedTable) -> Dict[str, Any]:
    """The differences from module old to module new (two read results), as a dict of plain
    values that json.dumps takes:

      added     [{"name", "host", "importers": [[importer, host], ...]}] of new only
      removed   the same, of old only
      rehosted  [{"name", "old": {"host", "importers"}, "new": {"host", "importers"}}]
      counts    {"added": n, "removed": n, "rehosted": n}

    Each list is in the table's order of names. "host" is "" for an API set without one.
    """
    return _native.compare(old, new)


def _order(name: str) -> bytes:
    """The table's order: UTF-16 code units compared as unsigned numbers, a prefix first."""
    return name.encode("utf-16-be", "surrogatepass")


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
