#!/usr/bin/env python3
"""The Python module's speed and memory, run by bench/python_bench.sh.

  python_bench.py --timer TIMER [--rounds N] MODULE...
      For each module, in one process with the module's bytes in memory, alternates round by
      round: apiset_table.read_table, the pure-Python yardstick (bench/apiset_table.py, its
      decode and the same list of (name, host) pairs), the pefile one (bench/pefile_table.py),
      the pefile peer as a Python user would tune it (bench/pefile_table_tuned.py), and building
      the same list of tuples from ready-made strs (list(zip(names, hosts))). All must give the
      same table. TIMER (read-table-timer) gives the C++ readTable's figure in each round. A
      timing is the mean of as many calls as take about a second.
      Prints each median and the goals: read_table at least 20 times as fast as either
      yardstick, 25 times the tuned peer (20 times from 100,000 API sets on), and within 1.5
      times readTable plus the tuples.
  python_bench.py --memory MODULE
      In a fresh process: the peak resident set of read_schema on the module, beside the
      module's bytes and the Python objects that it returns (the resident set that they hold
      once it is done); the goal is a peak of at most twice their sum.
"""

import argparse
import gc
import importlib.util
import os
import statistics
import subprocess
import sys
import time

# The yardstick bench/apiset_table.py shares the module's name: the module comes from PYTHONPATH,
# not from this script's folder, and the two yardsticks are loaded from their files.
HERE = os.path.dirname(os.path.abspath(__file__))
if sys.path and os.path.abspath(sys.path[0] or ".") == HERE:
    sys.path.pop(0)
import apiset_table  # noqa: E402


def load(name, file):
    found = importlib.util.spec_from_file_location(name, os.path.join(HERE, file))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


yardstick = load("yardstick", "apiset_table.py")
pefile_table = load("pefile_table", "pefile_table.py")
pefile_tuned = load("pefile_table_tuned", "pefile_table_tuned.py")


def yardstick_table(data):
    hosts = yardstick.decode(data)
    return [(n.decode("utf-16-le", "surrogatepass"), hosts[n].decode("utf-16-le", "surrogatepass"))
            for n in sorted(hosts, key=yardstick.units_key)]


def once(call):
    """The seconds of one call."""
    start = time.perf_counter()
    result = call()
    seconds = time.perf_counter() - start
    del result
    return seconds


def speed(args):
    failed = False
    for path in args.modules:
        with open(path, "rb") as module:
            data = module.read()
        table = apiset_table.read_table(data)
        names = [name for name, _ in table]
        hosts = [host for _, host in table]
        assert yardstick_table(data) == table, f"{path}: the yardstick's table differs"
        assert pefile_table.read_table(data) == table, f"{path}: the pefile table differs"
        assert pefile_tuned.read_table(data) == table, f"{path}: the tuned pefile table differs"
        del table
        contenders = {
            "read_table": lambda: apiset_table.read_table(data),
            "yardstick": lambda: yardstick_table(data),
            "pefile": lambda: pefile_table.read_table(data),
            "tuned": lambda: pefile_tuned.read_table(data),
            "tuples": lambda: list(zip(names, hosts)),
        }
        # Calls per timing: as many as take about a second in all, as timeit does, so that a
        # small module's calls are timed warm and above the clock's resolution.
        numbers = {name: max(1, round(1 / max(once(call), 1e-9)))
                   for name, call in contenders.items()}
        numbers["readTable"] = numbers["read_table"]

        def cpp():
            # The timer's own figure, so that its round lies beside the others.
            out = subprocess.run([args.timer, path, str(numbers["readTable"])], check=True,
                                 capture_output=True, text=True).stdout.split()
            assert int(out[1]) == len(names), f"{path}: readTable gave {out[1]} lines"
            return float(out[0])

        times = {name: [] for name in numbers}
        for round_ in range(args.rounds):
            order = list(numbers)
            order = order[round_ % len(order):] + order[:round_ % len(order)]
            for name in order:
                if name == "readTable":
                    times[name].append(cpp())
                    continue
                number = numbers[name]
                gc.collect()
                start = time.perf_counter()
                for _ in range(number):
                    result = contenders[name]()
                    del result
                times[name].append((time.perf_counter() - start) / number)
        m = {name: statistics.median(runs) for name, runs in times.items()}
        cpp = m["readTable"]
        print(f"{path}: {len(names)} API sets, medians of {args.rounds} alternating rounds "
              f"({numbers['read_table']} calls of read_table a round)")
        print(f"  read_table        {1e3 * m['read_table']:10.3f} ms")
        for name, label in (("yardstick", "pure-Python"), ("pefile", "pefile + struct"),
                            ("tuned", "pefile, tuned")):
            print(f"  {label:16s}  {1e3 * m[name]:10.3f} ms  {m[name] / m['read_table']:6.1f} x"
                  " read_table")
        print(f"  C++ readTable     {1e3 * cpp:10.3f} ms")
        print(f"  tuples from strs  {1e3 * m['tuples']:10.3f} ms")
        bound = m["read_table"] / (cpp + m["tuples"])
        print(f"  read_table / (readTable + tuples) = {bound:.2f}")
        tuned = 20 if len(names) >= 100_000 else 25
        print(f"  goal against the tuned peer: {tuned} x")
        goals = [m["yardstick"] >= 20 * m["read_table"], m["pefile"] >= 20 * m["read_table"],
                 m["tuned"] >= tuned * m["read_table"], bound <= 1.5]
        print("  goals: " + ("met" if all(goals) else "NOT met"))
        failed = failed or not all(goals)
    return 1 if failed else 0


def resident_kib(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(field)


def memory(args):
    (path,) = args.modules
    base = resident_kib("VmRSS")
    with open(path, "rb") as module:
        data = module.read()
    held = resident_kib("VmRSS")
    schema = apiset_table.read_schema(data)
    after = resident_kib("VmRSS")
    peak = resident_kib("VmHWM") - base
    module_kib = held - base
    objects = after - held
    print(f"{path}: {len(schema.entries)} entries; module {module_kib:,} KiB, "
          f"objects {objects:,} KiB, peak {peak:,} KiB = "
          f"{peak / max(module_kib + objects, 1):.2f} x their sum "
          f"({'met' if peak <= 2 * (module_kib + objects) else 'NOT met'})")
    return 0 if peak <= 2 * (module_kib + objects) else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--timer", help="read-table-timer, for the C++ readTable")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--memory", action="store_true", help="measure read_schema's peak")
    parser.add_argument("modules", nargs="+")
    args = parser.parse_args()
    if args.memory:
        return memory(args)
    if not args.timer:
        parser.error("--timer is needed to measure speed")
    return speed(args)


if __name__ == "__main__":
    sys.exit(main())
