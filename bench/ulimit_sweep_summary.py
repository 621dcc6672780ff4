"""One program's lines of a bench/ulimit_sweep.sh log, summed up.

    ulimit_sweep_summary.py LOG K PEAK_KIB NAME

Each log line is "K LIMIT_KIB pass", "K LIMIT_KIB fail: ..." or "K LIMIT_KIB wrong: ...".
"""

import sys
from collections import defaultdict


def main(log, k, peak, name):
    peak = int(peak)
    runs = defaultdict(list)
    wrong = []
    with open(log) as lines:
        for line in lines:
            who, limit, outcome = line.rstrip("\n").split(" ", 2)
            if who != k:
                continue
            runs[int(limit)].append(outcome)
            if outcome.startswith("wrong"):
                wrong.append((int(limit), outcome))
    passing = [limit for limit, outcomes in runs.items() if "pass" in outcomes]
    failing = [limit for limit, outcomes in runs.items() if any(o != "pass" for o in outcomes)]
    lowest = min(passing, default=None)
    steady = min((limit for limit in runs if not failing or limit > max(failing)), default=None)

    def at(limit):
        return "none" if limit is None else f"{limit} KiB ({limit / peak:.2f} x peak)"

    bound = 1.6 * peak
    above = [(limit, outcomes) for limit, outcomes in sorted(runs.items()) if limit >= bound]
    failed_above = sum(o != "pass" for _, outcomes in above for o in outcomes)
    print(f"  {name}")
    print(f"    peak {peak} KiB; lowest pass {at(lowest)}; every run passes from {at(steady)}")
    print(f"    from 1.6 x peak ({int(bound)} KiB): {failed_above} of "
          f"{sum(len(outcomes) for _, outcomes in above)} runs failed")
    for limit, outcomes in above:
        failures = sum(o != "pass" for o in outcomes)
        if failures:
            print(f"      {at(limit)}: {failures} of {len(outcomes)}")
    for limit, outcome in wrong:
        print(f"    {at(limit)}: {outcome}")


if __name__ == "__main__":
    main(*sys.argv[1:])
