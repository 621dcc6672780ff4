"""A user's script that calls every public function of apiset_table, in every way the manual
offers: the tests type-check it with mypy --strict, which must pass and reveal the types noted on
each reveal_type line (after "revealed:"), and run it on a module, whose table it prints.
  typing_client.py MODULE"""

import io
import mmap
import pathlib
import sys
from typing import reveal_type

import apiset_table
from apiset_table import (Entry, ImageError, Import, Resolver, Schema, SchemaError, Values,
                          imports, read_schema, read_table, resolve)
from apiset_table.__main__ import main as command_line


def describe(path: str) -> int:
    table = read_table(path)
    reveal_type(table)  # revealed: builtins.list[Tuple[builtins.str, builtins.str]]
    data = pathlib.Path(path).read_bytes()
    with open(path, "rb") as stream, mmap.mmap(stream.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
        inputs = [read_table(data), read_table(bytearray(data)), read_table(memoryview(data)),
                  read_table(mapped), read_table(pathlib.Path(path)), read_table(io.BytesIO(data)),
                  read_table(stream)]
    assert all(result == table for result in inputs)

    schema = read_schema(path)
    reveal_type(schema.layout)  # revealed: builtins.str
    reveal_type(schema.version)  # revealed: builtins.int
    entry = schema.entries[0]
    reveal_type(entry.name)  # revealed: builtins.str
    reveal_type(entry.flags)  # revealed: builtins.int
    reveal_type(entry.alias)  # revealed: builtins.bool
    reveal_type(entry.values)  # revealed: typing.Sequence[Tuple[builtins.str, builtins.str]]
    made = Schema(layout=schema.layout, version=schema.version,
                  entries=[Entry(name=e.name, flags=e.flags, alias=e.alias, values=e.values)
                           for e in schema.entries])
    assert made == schema
    assert made._replace(version=7).version == 7

    assert isinstance(entry.values, Values)
    resolver = Resolver(path)
    reveal_type(resolver.resolve(entry.name, importer="a.exe"))  # revealed: Union[builtins.str, None]
    reveal_type(resolver.why(entry.name))  # revealed: Union[builtins.str, None]
    assert resolve(data, entry.name) == resolver.resolve(entry.name)
    # The schema module is a binary too, with an export directory and no imports.
    found = resolver.imports(path, importer="a.exe")
    reveal_type(found)  # revealed: builtins.list[Tuple[builtins.str, builtins.str, Union[builtins.str, None], Union[builtins.str, None], Union[builtins.str, None], fallback=apiset_table._imports.Import]]
    assert imports(data, path) == resolver.imports(io.BytesIO(data)) == found
    assert all(isinstance(item, Import) for item in found)
    try:
        resolver.imports(b"not a binary")
    except ImageError as error:
        reveal_type(error.reason)  # revealed: builtins.str
        reveal_type(error.offset)  # revealed: builtins.int

    try:
        read_table(b"not a module")
    except SchemaError as error:
        reveal_type(error.reason)  # revealed: builtins.str
        reveal_type(error.offset)  # revealed: builtins.int
        reveal_type(error.what)  # revealed: Union[builtins.str, None]
    reveal_type(apiset_table.__version__)  # revealed: builtins.str
    reveal_type(command_line)  # revealed: def (argv: Union[typing.Sequence[builtins.str], None] =) -> builtins.int
    for name, host in table:
        print(f"{name} => {host}")
    return 0


if __name__ == "__main__":
    sys.exit(describe(sys.argv[1]))
