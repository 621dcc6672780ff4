"""The figures of one state and output of bench/cold_runs.sh: each command's median over every
round, its ratio to the floor's with a 95 % bootstrap interval, and the ratios of the even and the
odd rounds apart, so that a ratio is read with the spread that two runs of the same build show.

Rounds are drawn again as wholes, each with the runs of every command that it holds: a round's
commands ran back to back in it, so the machine's drift during it falls on all of them, and a
drawing keeps that. A limit, where given, is met when the whole interval lies within it, missed
when the whole interval lies above it, and not settled otherwise: then more rounds are needed.

    python3 bench/cold_runs_figures.py TIMES FLOOR [LIMIT] [--versus K] -- COMMAND...

TIMES holds a line "ROUND K SECONDS" for each run, K the command's place in COMMAND...; FLOOR is
the floor's K; --versus K adds each command's ratio to command K's (the build before).
"""

import random
import statistics
import sys

RESAMPLES = 2000


def read_rounds(path):
    """{round: {command: [seconds...]}} from a times file."""
    rounds = {}
    with open(path) as lines:
        for line in lines:
            number, command, seconds = line.split()
            rounds.setdefault(int(number), {}).setdefault(int(command), []).append(float(seconds))
    return rounds


def pooled(rounds, numbers):
    times = {}
    for number in numbers:
        for command, values in rounds[number].items():
            times.setdefault(command, []).extend(values)
    return times


def ratio(times, command, base):
    return statistics.median(times[command]) / statistics.median(times[base])


def interval(rounds, command, base, rng):
    """The 2.5 and 97.5 percentiles of the ratio of medians over rounds drawn with replacement."""
    numbers = sorted(rounds)
    ratios = sorted(
        ratio(pooled(rounds, rng.choices(numbers, k=len(numbers))), command, base)
        for _ in range(RESAMPLES))
    return ratios[int(0.025 * RESAMPLES)], ratios[int(0.975 * RESAMPLES) - 1]


def verdict(low, high, limit):
    if high <= limit:
        return f"within {limit:g}"
    if low > limit:
        return f"above {limit:g}"
    return f"not settled against {limit:g}"


def spread_text(rounds, command, base, rng):
    numbers = sorted(rounds)
    low, high = interval(rounds, command, base, rng)
    even = ratio(pooled(rounds, numbers[0::2]), command, base)
    odd = ratio(pooled(rounds, numbers[1::2]), command, base) if len(numbers) > 1 else even
    return ratio(pooled(rounds, numbers), command, base), low, high, even, odd


def main():
    args = sys.argv[1:]
    split = args.index("--")
    options, commands = args[:split], args[split + 1:]
    versus = None
    if "--versus" in options:
        at = options.index("--versus")
        versus = int(options[at + 1])
        del options[at:at + 2]
    path, floor = options[0], int(options[1])
    limit = float(options[2]) if len(options) > 2 and options[2] else None
    rounds = read_rounds(path)
    times = pooled(rounds, sorted(rounds))
    # The same draws on every run of the script, so that its figures differ only by the runs.
    rng = random.Random(1)
    for command in sorted(times):
        median = statistics.median(times[command])
        line = f"  {median:8.3f} s"
        if command == floor:
            line += "  floor" + " " * 61
        else:
            value, low, high, even, odd = spread_text(rounds, command, floor, rng)
            line += (f"  {value:5.2f} x floor (95 % {low:.2f} - {high:.2f}; even rounds"
                     f" {even:.2f}, odd {odd:.2f})")
            line += f"  {verdict(low, high, limit):<24}" if limit is not None else ""
        if versus is not None and command not in (versus, floor):
            value, low, high, _, _ = spread_text(rounds, command, versus, rng)
            line += f"  {value:5.3f} x before (95 % {low:.3f} - {high:.3f})"
        print(f"{line}  {commands[command]}")


if __name__ == "__main__":
    main()
