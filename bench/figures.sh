#!/usr/bin/env bash
# Writes docs/benchmark-figures.csv, the whole-program figures that bench/plot.sh draws: medians,
# standard output to /dev/null, of the program and of the floor of its I/O in one paired hyperfine
# run, and of the Python yardstick, on modules of single-value API sets in scattered table order
# (entry i named after (i * 7919) mod N) in both layouts, at each size.
#   bench/figures.sh [SIZES...]      default: 10000 100000 1000000
# Environment: RUNS=N runs of the program and the floor after one warm-up (default 7);
# RUNS_PYTHON=N runs of the yardstick, without warm-up (default 3).
# Needs scripts/install-deps.sh and: apt-get install hyperfine
set -euo pipefail
source "$(dirname "$0")/bench_common.sh"
cd "$root"

sizes=("$@")
((${#sizes[@]} > 0)) || sizes=(10000 100000 1000000)
runs_python="${RUNS_PYTHON:-3}"
build_bench
work="$build/figures"
mkdir -p "$work"
csv="$root/docs/benchmark-figures.csv"
rows="$work/rows.csv"
echo "layout,apisets,series,median_seconds" >"$rows"

for layout in win7 win10; do
  shape=scattered
  [[ "$layout" == win10 ]] && shape=win10-scattered
  for size in "${sizes[@]}"; do
    module="$(put_module "$size" "$shape")"
    report="$work/report"
    check_run 0 "$report" "$program"
    check_run 0 "$work/python-report" python3 "$python_yardstick" "$module"
    cmp "$report" "$work/python-report"
    hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/paired.json" \
      "$program" "$floor $module $report" >/dev/null 2>&1
    hyperfine -N --runs "$runs_python" --export-json "$work/python.json" \
      "python3 $python_yardstick $module" >/dev/null 2>&1
    for series in program floor python; do
      case "$series" in
        program) median="$(median_of "$work/paired.json" 0)" ;;
        floor) median="$(median_of "$work/paired.json" 1)" ;;
        python) median="$(median_of "$work/python.json" 0)" ;;
      esac
      echo "$layout,$size,$series,$median" | tee -a "$rows"
    done
  done
done
mv "$rows" "$csv"
echo "wrote $csv"
