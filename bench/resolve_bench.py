"""Resolver.resolve against the lookup that users write today, dict(read_table(data)).get(name):
on every API set of each MODULE, the names as they would be imported (".dll" appended), in table
order and in an order unrelated to it (every 7919th), in alternating rounds, each contender's
order turned round by round. Resolver.resolve is timed three ways: the same names every round,
whose answers the Resolver keeps (the first 16,384); the same with an importer, "app.exe"; and
names that it has never been asked, a new last version number each round (the loader ignores it,
so the answers are the same), which a Resolver of their own answers through the library (in the
layout of Windows 10 and 11 only, where that number does not count). Prints the median
time per query of each in nanoseconds and its ratio to dict.get, and the goal: within 2 x
dict.get, and 1.5 x from 100,000 API sets on. Then the command line, `python3 -m apiset_table
resolve MODULE` with the shuffled names on standard input and its output to /dev/null, run
ROUNDS times: its median per name, the whole process included (start, reading MODULE, making the
Resolver), and beyond the median of as many runs with no names, against Resolver.resolve's.

    python3 bench/resolve_bench.py [--rounds ROUNDS] [--no-command-line] MODULE...
"""

import argparse
import gc
import os
import statistics
import subprocess
import sys
import tempfile
import time

# This folder holds a pure-Python apiset_table of its own, the yardstick of other benchmarks.
here = os.path.dirname(os.path.abspath(__file__))
sys.path[:] = [p for p in sys.path if os.path.abspath(p or ".") != here]
import apiset_table  # noqa: E402


def renumbered(names, number):
    """The names with their last version number replaced by number."""
    return [name[:name.rindex("-") + 1] + f"{number}.dll" for name in names]


def in_process(path, rounds):
    data = open(path, "rb").read()
    start = time.perf_counter()
    resolver = apiset_table.Resolver(data)
    made = time.perf_counter() - start
    start = time.perf_counter()
    table = dict(apiset_table.read_table(data))
    built = time.perf_counter() - start
    # Names of Windows 7 and 8 are asked with "api-" before them, which the Resolver takes off;
    # their last number counts, so they have no names never asked that answer the same.
    windows7 = apiset_table.read_schema(data).layout == "windows7"
    by_dict = {("api-" if windows7 else "") + name + ".dll": host for name, host in table.items()}
    # Names never asked go to a Resolver of their own, so that they leave the other's kept
    # answers alone.
    resolve, fresh_resolve = resolver.resolve, apiset_table.Resolver(data).resolve
    lookup = by_dict.get
    listed = list(by_dict)
    orders = {"table order": listed,
              "shuffled": [listed[(k * 7919) % len(listed)] for k in range(len(listed))]}
    # The answers the benchmark relies on, checked before anything is timed.
    for name in orders["shuffled"]:
        assert resolve(name) == (lookup(name) or None), name
        assert windows7 or fresh_resolve(renumbered([name], 99)[0]) == (lookup(name) or None)
    # Small modules are asked many times a round, so that a round lasts about 0.2 s.
    repeats = max(1, 200_000 // len(listed))
    failed = False
    print(f"{path}: {len(listed)} API sets; made in {made * 1000:.1f} ms (Resolver), "
          f"{built * 1000:.1f} ms (dict of read_table); medians of {rounds} alternating rounds")
    for order, names in orders.items():
        def asked_again():
            for _ in range(repeats):
                for name in names:
                    resolve(name)

        def with_importer():
            for _ in range(repeats):
                for name in names:
                    resolve(name, "app.exe")

        def dict_get():
            for _ in range(repeats):
                for name in names:
                    lookup(name)

        contenders = {"resolve, asked again": asked_again, "resolve, importer": with_importer,
                      "dict.get": dict_get}
        if not windows7:
            contenders["resolve, never asked"] = None
        times = {name: [] for name in contenders}
        for round_ in range(rounds):
            labels = list(contenders)
            labels = labels[round_ % len(labels):] + labels[:round_ % len(labels)]
            for label in labels:
                if label == "resolve, never asked":
                    # Lists made before the clock starts, a new number for every repeat.
                    fresh = [renumbered(names, 1000 + round_ * repeats + r)
                             for r in range(repeats)]
                    gc.collect()
                    start = time.perf_counter()
                    for queries in fresh:
                        for name in queries:
                            fresh_resolve(name)
                    times[label].append(time.perf_counter() - start)
                    del fresh
                    continue
                gc.collect()
                start = time.perf_counter()
                contenders[label]()
                times[label].append(time.perf_counter() - start)
        per = {k: statistics.median(v) / repeats / len(names) * 1e9 for k, v in times.items()}
        bound = 1.5 if len(listed) >= 100_000 else 2.0
        print(f"  {order}:")
        for k, v in per.items():
            print(f"    {k:22} {v:8.1f} ns per query   {v / per['dict.get']:.2f} x dict.get")
        met = per["resolve, asked again"] <= bound * per["dict.get"] and \
            per["resolve, importer"] <= bound * per["dict.get"]
        print(f"    goal (asked again and with an importer within {bound} x dict.get): "
              + ("met" if met else "NOT met"))
        failed = failed or not met
    return failed, orders["shuffled"], per


def command_line(path, names, rounds, per_query):
    # The package that this process imported, for the command line's process too.
    package = os.path.dirname(os.path.dirname(os.path.abspath(apiset_table.__file__)))
    environment = {**os.environ, "PYTHONPATH": package}
    runs = {"names": [], "none": []}
    with tempfile.TemporaryFile() as given, open(os.devnull, "wb") as null:
        given.write("".join(name + "\n" for name in names).encode("utf-8", "surrogateescape"))
        for _ in range(rounds):
            for kind in runs:
                given.seek(0)
                start = time.perf_counter()
                done = subprocess.run(
                    [sys.executable, "-m", "apiset_table", "resolve", path],
                    stdin=given if kind == "names" else subprocess.DEVNULL, stdout=null,
                    stderr=null, env=environment)
                runs[kind].append(time.perf_counter() - start)
                if done.returncode not in (0, 4):
                    sys.exit(f"the command line ended with status {done.returncode}")
    whole = statistics.median(runs["names"])
    fixed = statistics.median(runs["none"])
    for label, seconds in (("command line", whole), ("  beyond no names", whole - fixed)):
        cli = seconds / len(names) * 1e9
        print(f"  {label:18} {cli:8.0f} ns per name    "
              f"{cli / per_query:.2f} x Resolver.resolve")
    print(f"  (a run with no names: {fixed * 1000:.0f} ms)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--no-command-line", action="store_true",
                        help="time Resolver.resolve and dict.get alone")
    parser.add_argument("modules", nargs="+")
    args = parser.parse_args()
    failed = False
    for path in args.modules:
        missed, names, per = in_process(path, args.rounds)
        failed = failed or missed
        if not args.no_command_line:
            command_line(path, names, args.rounds,
                         per.get("resolve, never asked", per["resolve, asked again"]))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
