#!/usr/bin/env python3
"""One decoder, once, in a process of its own, for bench/python_bench.sh's whole-process runs:
reads MODULE, gives its table as (name, host) pairs with DECODER and prints how many there are.
Each loads only what it needs.
  python_once.py read_table|yardstick|pefile MODULE"""

import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def load(name, file):
    found = importlib.util.spec_from_file_location(name, os.path.join(HERE, file))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def main():
    decoder, path = sys.argv[1:]
    with open(path, "rb") as module:
        data = module.read()
    if decoder == "read_table":
        # This folder holds the yardstick apiset_table.py: the module comes from PYTHONPATH.
        sys.path[:] = [p for p in sys.path if os.path.abspath(p or ".") != HERE]
        import apiset_table
        table = apiset_table.read_table(data)
    elif decoder == "yardstick":
        yardstick = load("yardstick", "apiset_table.py")
        hosts = yardstick.decode(data)
        table = [(n.decode("utf-16-le", "surrogatepass"),
                  hosts[n].decode("utf-16-le", "surrogatepass"))
                 for n in sorted(hosts, key=yardstick.units_key)]
    elif decoder == "pefile":
        table = load("pefile_table", "pefile_table.py").read_table(data)
    else:
        sys.exit(f"python_once.py: no decoder {decoder}")
    print(len(table))


if __name__ == "__main__":
    main()
