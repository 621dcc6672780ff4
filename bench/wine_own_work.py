"""The Windows program's own work under Wine, from the hyperfine exports of bench/whole_program.sh
windows: every round's runs of each command pooled, and the work as

    (Windows program under Wine - the same program under Wine with no module) / native program,

from the pooled medians, with a bootstrap interval, and from each round's medians, with their
quartiles and range; the even and the odd rounds apart show whether two runs of the same build
would agree. The start-only program (bench/start_only.c) is the other measure of Wine's start.

    python3 bench/wine_own_work.py COUNT windows-COUNT-WHERE-ROUND.json...
"""

import json
import random
import re
import statistics
import sys

STARTS = ("wine-no-module", "start-only")
RESAMPLES = 2000


def quartiles(values):
    q1, _, q3 = statistics.quantiles(values, n=4, method="inclusive")
    return q1, q3


def own_ratio(times, program, start):
    """(median of program - median of start) / median of native, over lists of times."""
    native = statistics.median(times["native"])
    return (statistics.median(times[program]) - statistics.median(times[start])) / native


def bootstrap(times, program, start, rng):
    """The 2.5 and 97.5 percentiles of own_ratio over runs drawn again with replacement."""
    ratios = []
    for _ in range(RESAMPLES):
        drawn = {k: rng.choices(v, k=len(v)) for k, v in times.items()}
        ratios.append(own_ratio(drawn, program, start))
    ratios.sort()
    return ratios[int(0.025 * RESAMPLES)], ratios[int(0.975 * RESAMPLES) - 1]


def pooled(rounds, keep=lambda r: True):
    times = {}
    for number, results in rounds.items():
        if keep(number):
            for label, values in results.items():
                times.setdefault(label, []).extend(values)
    return times


def report(count, where, rounds, rng):
    times = pooled(rounds)
    runs = len(next(iter(rounds.values()))["native"])
    print(f"{count} API sets, stdout to {where}: {len(rounds)} rounds of {runs} runs of each"
          " command, the order rotated every round; pooled:")
    print("  %-15s %8s   %-17s %5s" % ("command", "median", "quartiles", "runs"))
    native = statistics.median(times["native"])
    for label, values in times.items():
        median = statistics.median(values)
        q1, q3 = quartiles(values)
        print("  %-15s %6.3f s   %.3f - %.3f s %5d   %5.2f x native" %
              (label, median, q1, q3, len(values), median / native))
    programs = ["wine"] + (["before"] if "before" in times else [])
    for program in programs:
        for start in STARTS:
            low, high = bootstrap(times, program, start, rng)
            per_round = [own_ratio(results, program, start) for results in rounds.values()]
            q1, q3 = quartiles(per_round)
            even = own_ratio(pooled(rounds, lambda r: r % 2 == 0), program, start)
            odd = own_ratio(pooled(rounds, lambda r: r % 2 == 1), program, start)
            print(f"  ({program} - {start}) / native: {own_ratio(times, program, start):.2f} x"
                  f" (95% bootstrap {low:.2f} - {high:.2f});"
                  f" by round: median {statistics.median(per_round):.2f}, quartiles"
                  f" {q1:.2f} - {q3:.2f}, range {min(per_round):.2f} - {max(per_round):.2f};"
                  f" even rounds {even:.2f}, odd {odd:.2f}")


def main():
    count = sys.argv[1]
    by_output = {}
    for path in sys.argv[2:]:
        where, number = re.search(r"-(null|file)-(\d+)\.json$", path).groups()
        with open(path) as export:
            results = json.load(export)["results"]
        by_output.setdefault(where, {})[int(number)] = {r["command"]: r["times"] for r in results}
    # The same draws on every run of the script, so that its figures differ only by the runs.
    rng = random.Random(1)
    for where in ("null", "file"):
        if where in by_output:
            report(count, where, by_output[where], rng)


if __name__ == "__main__":
    main()
