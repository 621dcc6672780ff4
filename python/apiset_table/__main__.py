"""python3 -m apiset_table [--table] FILE...

Prints each API set schema module FILE as one line of JSON, in the order given:
  {"file": FILE, "layout": ..., "version": ..., "entries": [{"name": ..., "flags": ...,
   "alias": ..., "values": [[importer, host], ...]}, ...]}
or with --table its redirection table only:
  {"file": FILE, "table": [[name, host], ...]}

Strings are escaped to ASCII, an unpaired surrogate as \\udXXX, so every code unit survives.
A FILE that cannot be read or decoded gets a line on standard error naming it and the reason,
and the status is then 1; the other files are still printed. Status 2: wrong arguments.
"""

import argparse
import json
import sys

from apiset_table import SchemaError, read_schema, read_table


def schema_json(schema):
    """The JSON object of a Schema, less the file name."""
    return {
        "layout": schema.layout,
        "version": schema.version,
        "entries": [
            {"name": e.name, "flags": e.flags, "alias": e.alias,
             "values": [list(v) for v in e.values]}
            for e in schema.entries
        ],
    }


def main(argv=None):
    """Runs the command line argv (sys.argv[1:] by default); returns the exit status."""
    parser = argparse.ArgumentParser(
        prog="python3 -m apiset_table",
        description="Print API set schema modules (apisetschema.dll) as JSON, one line each.")
    parser.add_argument("--table", action="store_true",
                        help="print only the redirection table, as (name, host) pairs")
    parser.add_argument("files", metavar="FILE", nargs="+", help="a schema module")
    args = parser.parse_args(argv)
    status = 0
    for name in args.files:
        try:
            if args.table:
                document = {"file": name, "table": read_table(name)}
            else:
                document = {"file": name, **schema_json(read_schema(name))}
        except SchemaError as error:
            print(f"apiset_table: {name}: {error}", file=sys.stderr)
            status = 1
            continue
        except OSError as error:
            print(f"apiset_table: {name}: {error.strerror or error}", file=sys.stderr)
            status = 1
            continue
        sys.stdout.write(json.dumps(document, ensure_ascii=True) + "\n")
    return status


if __name__ == "__main__":
    sys.exit(main())
