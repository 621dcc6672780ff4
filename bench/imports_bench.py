"""The imports of many binaries in one process: Resolver.imports against Debian's pefile, which
parses the same three directories (import, delay-load import, export) with fast_load and
parse_data_directories, and gives the same DLL names, which this script checks first. The
binaries are read into memory once; each round reads all of them in one of three orders (by
name, shuffled, largest first), the two readers' rounds alternating. Prints, per order, the
median of the rounds of each in milliseconds, per binary in microseconds, and their ratio; then
Resolver.imports on two made binaries of 64 MiB, one of a million imports and one whose 2,000,000
descriptors and forwarders share overlapping names.

    python3 bench/imports_bench.py SCHEMA DIRECTORY... [--rounds N]
    python3 bench/imports_bench.py --once apiset|pefile SCHEMA DIRECTORY...
                                                          one pass, for hyperfine
"""

import os
import random
import statistics
import struct
import sys
import time
from pathlib import Path

# This folder holds a pure-Python apiset_table of its own, the yardstick of other benchmarks.
here = os.path.dirname(os.path.abspath(__file__))
sys.path[:] = [p for p in sys.path if os.path.abspath(p or ".") != here]
import apiset_table  # noqa: E402


def binaries(directories):
    found = []
    for directory in directories:
        for path in sorted(Path(directory).iterdir()):
            if path.suffix.lower() in (".dll", ".exe", ".sys", ".drv", ".ocx", ".acm", ".cpl"):
                found.append((path.name, path.read_bytes()))
    return found


def pefile_names(pefile, data):
    """The three directories' DLL names as pefile reads them, in imports' order."""
    pe = pefile.PE(data=data, fast_load=True)
    pe.parse_data_directories(directories=[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"],
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT"],
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"]])
    names = [("import", d.dll.decode("latin-1"), None)
             for d in getattr(pe, "DIRECTORY_ENTRY_IMPORT", ())]
    names += [("delay", d.dll.decode("latin-1"), None)
              for d in getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", ())]
    if hasattr(pe, "DIRECTORY_ENTRY_EXPORT"):
        # pefile lists an address once per name; the address table's order is the ordinals'.
        seen = set()
        for symbol in sorted(pe.DIRECTORY_ENTRY_EXPORT.symbols, key=lambda s: s.ordinal):
            if symbol.forwarder and symbol.ordinal not in seen:
                seen.add(symbol.ordinal)
                dll, _, name = symbol.forwarder.decode("latin-1").rpartition(".")
                names.append(("forward", dll, name))
    return names


def run_apiset(resolver, files):
    count = 0
    for name, data in files:
        count += len(resolver.imports(data, importer=name))
    return count


def run_pefile(pefile, files):
    count = 0
    for _, data in files:
        count += len(pefile_names(pefile, data))
    return count


def orders(files):
    shuffled = list(files)
    random.Random(7).shuffle(shuffled)
    return {"by name": files, "shuffled": shuffled,
            "largest first": sorted(files, key=lambda f: -len(f[1]))}


def timed(run, *args):
    start = time.perf_counter()
    run(*args)
    return time.perf_counter() - start


def made_binary(descriptors, overlapping):
    """A PE32+ image of 64 MiB: one section of descriptors, each naming a DLL, and as many
    forwarders. overlapping: the names begin at 1,000 places of one 64 KiB string, and the
    forwarders at 1,000 places of another, so that a reader that scans each name from its start
    afresh, to its NUL and back to its last '.', reads 2,000,000 times 32 KiB."""
    size = 64 << 20
    data_rva, raw = 0x1000, 0x400
    body = bytearray(size - raw)
    starts = [(k * 7919) % 1000 * 64 for k in range(descriptors)]
    if overlapping:
        long_name = b"a" * (64 << 10) + b".dll\0"
        body[:len(long_name)] = long_name
        name_rvas = [data_rva + start for start in starts]
        cursor = len(long_name)
    else:
        cursor = 0
        name_rvas = []
        for k in range(descriptors):
            text = b"api-ms-win-made-%d-l1-1-0.dll\0" % (k % 1000)
            body[cursor:cursor + len(text)] = text
            name_rvas.append(data_rva + cursor)
            cursor += len(text)
    cursor += -cursor % 4
    table = cursor
    descriptor = struct.Struct("<5I")
    for rva in name_rvas:
        descriptor.pack_into(body, cursor, 0, 0, 0, rva, 0)
        cursor += 20
    cursor += 20  # the terminator
    # Forwarders to places of one long string whose only '.' is at its end: one place each
    # without overlapping, 1,000 places with.
    export = cursor
    functions = export + 40
    forwarders = min(descriptors, (len(body) - functions) // 8 - 64)
    strings = functions + 4 * forwarders
    forward_text = b"b" * (64 << 10) + b".F\0"
    body[strings:strings + len(forward_text)] = forward_text
    struct.pack_into("<10I", body, export, 0, 0, 0, 0, 1, forwarders, 0, data_rva + functions, 0, 0)
    places = starts[:forwarders] if overlapping else [0] * forwarders
    struct.pack_into(f"<{forwarders}I", body, functions,
                     *(data_rva + strings + place for place in places))
    export_size = strings + len(forward_text) - export
    headers = bytearray(raw)
    struct.pack_into("<H", headers, 0, 0x5A4D)
    struct.pack_into("<I", headers, 60, 0x40)
    struct.pack_into("<IHHIIIHH", headers, 0x40, 0x4550, 0x8664, 1, 0, 0, 0, 240, 0)
    optional = 0x58
    struct.pack_into("<H", headers, optional, 0x20B)
    struct.pack_into("<I", headers, optional + 60, raw)
    struct.pack_into("<I", headers, optional + 108, 16)
    struct.pack_into("<II", headers, optional + 112, data_rva + export, export_size)
    struct.pack_into("<II", headers, optional + 120, data_rva + table, 0)
    section = optional + 240
    headers[section:section + 8] = b".data\0\0\0"
    struct.pack_into("<IIII", headers, section + 8, len(body), data_rva, len(body), raw)
    return bytes(headers + body), descriptors + forwarders


def main(argv):
    sys.stdout.reconfigure(line_buffering=True)
    once = None
    if argv[:1] == ["--once"]:
        once, argv = argv[1], argv[2:]
    rounds = 5
    if "--rounds" in argv:
        k = argv.index("--rounds")
        rounds = int(argv[k + 1])
        argv = argv[:k] + argv[k + 2:]
    schema, directories = argv[0], argv[1:]
    resolver = apiset_table.Resolver(schema)
    files = binaries(directories)
    if once == "apiset":
        print(run_apiset(resolver, files))
        return 0
    import pefile
    if once == "pefile":
        print(run_pefile(pefile, files))
        return 0

    total = sum(len(d) for _, d in files)
    for name, data in files:
        mine = [(i.kind, i.name, i.symbol) for i in resolver.imports(data, importer=name)]
        if mine != pefile_names(pefile, data):
            raise SystemExit(f"{name}: Resolver.imports and pefile read other names")
    print(f"{len(files)} binaries, {total / 2**20:.1f} MiB, the same names from both; "
          f"{rounds} rounds of each per order, alternating")
    print("| order | Resolver.imports | per binary | pefile | per binary | pefile / imports |")
    print("|---|---|---|---|---|---|")
    for order, listed in orders(files).items():
        ours, theirs = [], []
        for _ in range(rounds):
            ours.append(timed(run_apiset, resolver, listed))
            theirs.append(timed(run_pefile, pefile, listed))
        a, b = statistics.median(ours), statistics.median(theirs)
        print(f"| {order} | {a * 1e3:.1f} ms | {a / len(files) * 1e6:.1f} µs | {b * 1e3:.0f} ms "
              f"| {b / len(files) * 1e6:.0f} µs | {b / a:.0f} |")

    for label, overlapping in (("a million imports and as many forwarders", False),
                               ("2,000,000 overlapping imports and as many forwarders", True)):
        image, count = made_binary(1_000_000 if not overlapping else 2_000_000, overlapping)
        times = []
        for _ in range(3):
            start = time.perf_counter()
            found = resolver.imports(image, importer="made.dll")
            times.append(time.perf_counter() - start)
        assert len(found) == count, (len(found), count)
        print(f"made binary of {len(image) / 2**20:.0f} MiB, {label}: {len(found)} names in "
              f"{statistics.median(times) * 1e3:.0f} ms (median of 3)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
