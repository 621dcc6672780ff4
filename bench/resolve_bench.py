"""Resolver.resolve against the lookup that users write today, dict(read_table(data))[name]:
both on every API set of MODULE, in an order unrelated to the table's, the names as they would be
imported (".dll" appended), in alternating rounds; prints the median time per query of each in
nanoseconds and their ratio, and the time to make each. Then the command line, `python3 -m
apiset_table resolve MODULE` with the same names on standard input and its output to /dev/null,
run ROUNDS times: its median per name, the whole process included (start, reading MODULE, making
the Resolver), and beyond the median of as many runs with no names, against Resolver.resolve's.

    python3 bench/resolve_bench.py MODULE [ROUNDS]
"""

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


def main():
    data = open(sys.argv[1], "rb").read()
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    start = time.perf_counter()
    resolver = apiset_table.Resolver(data)
    made = time.perf_counter() - start
    start = time.perf_counter()
    table = dict(apiset_table.read_table(data))
    built = time.perf_counter() - start
    names = list(table)
    names = [names[(k * 7919) % len(names)] + ".dll" for k in range(len(names))]
    by_dict = {name + ".dll": host for name, host in table.items()}
    resolve, lookup = resolver.resolve, by_dict.get
    times = {"Resolver.resolve": [], "dict.get": []}
    for _ in range(rounds):
        start = time.perf_counter()
        for name in names:
            resolve(name)
        times["Resolver.resolve"].append(time.perf_counter() - start)
        start = time.perf_counter()
        for name in names:
            lookup(name)
        times["dict.get"].append(time.perf_counter() - start)
    per = {k: statistics.median(v) / len(names) * 1e9 for k, v in times.items()}
    print(f"{len(names)} API sets; made in {made * 1000:.0f} ms (Resolver), "
          f"{built * 1000:.0f} ms (dict of read_table)")
    for k, v in per.items():
        print(f"  {k:18} {v:8.0f} ns per query   {v / per['dict.get']:.2f} x")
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
                    [sys.executable, "-m", "apiset_table", "resolve", sys.argv[1]],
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
              f"{cli / per['Resolver.resolve']:.2f} x Resolver.resolve")
    print(f"  (a run with no names: {fixed * 1000:.0f} ms)")


main()
