# The result types and the exception of apiset_table (_records.py) as type checkers take them:
# named tuples as typing.NamedTuple makes them.
from collections.abc import Sequence
from typing import NamedTuple

class SchemaError(ValueError):
    reason: str
    offset: int
    what: str | None
    def __init__(self, reason: str, offset: int, what: str | None = None) -> None: ...
    def __reduce__(self) -> tuple[type[SchemaError], tuple[str, int, str | None]]: ...

class Entry(NamedTuple):
    name: str
    flags: int
    alias: bool
    values: Sequence[tuple[str, str]]

class Schema(NamedTuple):
    layout: str
    version: int
    entries: list[Entry]
