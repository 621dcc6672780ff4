"""A hostile module of 1 MiB in the layout of Windows 10 and 11: the entry table fills the first
half of the namespace and one value array the second, and every entry's values are that whole
array, so that its entries view about 5.7e8 value entries of 26,214 stored. Every string is
empty, at offset 0, so that all of it decodes.

    python3 bench/overlapping_values.py write MODULE      the module
    python3 bench/overlapping_values.py python MODULE N   read_schema on it, N times: the median
                                                          in ms, values viewed, peak RSS in KiB
"""

import os
import resource
import statistics
import struct
import sys
import time

SECTION = 1 << 20


def module():
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                    "python"))
    import schema_bytes
    header, entry_size, value_size = 28, 24, 20
    entries = (SECTION // 2 - header) // entry_size
    values_at = SECTION // 2
    values = (SECTION - values_at) // value_size
    namespace = bytearray(SECTION)
    struct.pack_into("<IIIIIII", namespace, 0, 6, SECTION, 0, entries, header, 0, 31)
    for i in range(entries):
        struct.pack_into("<IIIIII", namespace, header + entry_size * i, 0, 0, 0, 0, values_at,
                         values)
    return bytes(schema_bytes.pe_image(namespace).image)


def main():
    if sys.argv[1] == "write":
        with open(sys.argv[2], "wb") as out:
            out.write(module())
        return
    # This folder holds a pure-Python apiset_table of its own, the yardstick of other benchmarks.
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path[:] = [p for p in sys.path if os.path.abspath(p or ".") != here]
    import apiset_table
    data = open(sys.argv[2], "rb").read()
    times = []
    for _ in range(int(sys.argv[3])):
        start = time.perf_counter()
        schema = apiset_table.read_schema(data)
        times.append((time.perf_counter() - start) * 1000)
        viewed = sum(len(e.values) for e in schema.entries)
        del schema
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(f"{statistics.median(times):.3f} {viewed} {peak}")


main()
