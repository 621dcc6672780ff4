#!/usr/bin/env bash
# The program under a limit on its address space (ulimit -v), in fine steps, several runs a step,
# on each shape and size: per program its peak resident set size, the lowest limit at which a run
# passed, the limit from which every run of every step passed, and each run that failed above
# 1.6 x the peak. A run passes with status 0 and the report's bytes; one that fails must end with
# status 2 and one line on standard error, and any other outcome is listed as wrong.
#   bench/ulimit_sweep.sh [SHAPES] [COUNTS]
#     default: "scattered flat win10-scattered chain" "1000000 2000000"
# SHAPES are make-bench-module's (bench/make_bench_module.cpp) that load.
# Environment:
#   RUNS=N           runs a step (default 3)
#   STEPS=N          steps between FROM and TO (default 40)
#   FROM=X, TO=X     the lowest and highest limit as multiples of the peak (default 0.9, 2.4)
#   BEFORE=PROGRAM   also another build of the program, configured with BEFORE_SYSTEM as its
#                    system directory; the module is copied there, and its steps are its own
#                    peak's, run in turn with this build's
# Needs scripts/install-deps.sh.
set -euo pipefail
source "$(dirname "$0")/bench_common.sh"
cd "$root"

shapes="${1:-scattered flat win10-scattered chain}"
counts="${2:-1000000 2000000}"
runs="${RUNS:-3}"
steps="${STEPS:-40}"
from="${FROM:-0.9}"
to="${TO:-2.4}"
build_bench
work="$build/ulimit-sweep"
mkdir -p "$work"

programs=("$program")
[[ -n "${BEFORE:-}" ]] && programs+=("$BEFORE")
n=${#programs[@]}

# limited_run K KIB: program K once under a limit of KIB; prints pass, or wrong or fail with why.
limited_run() {
  local status=0 lines
  bash -c 'ulimit -v "$1" && exec "$2"' limited "$2" "${programs[$1]}" \
    >"$work/out" 2>"$work/err" || status=$?
  lines="$(wc -l <"$work/err")"
  if ((status == 0)); then
    if cmp -s "$work/out" "$work/report-$1" && ((lines == 0)); then echo pass; else echo "wrong: other bytes"; fi
  elif ((status == 2 && lines == 1)) && [[ "$(tail -c 1 "$work/err" | od -An -tx1)" == " 0a" ]]; then
    echo "fail: $(head -c 80 "$work/err")"
  else
    echo "wrong: status $status, $lines lines: $(head -c 80 "$work/err" | tr '\n' ' ')"
  fi
}

for count in $counts; do
  for shape in $shapes; do
    module="$(put_module "$count" "$shape")"
    if [[ -n "${BEFORE:-}" ]]; then
      mkdir -p "$BEFORE_SYSTEM"
      cp "$module" "$BEFORE_SYSTEM/apisetschema.dll"
    fi
    declare -a peak limits
    for ((k = 0; k < n; k++)); do
      check_run 0 "$work/report-$k" "${programs[$k]}"
      peak[k]="$(peak_kib "${programs[$k]}")"
      limits[k]="$(awk -v p="${peak[k]}" -v a="$from" -v b="$to" -v s="$steps" \
        'BEGIN {for (i = 0; i <= s; i++) printf "%d ", p * (a + (b - a) * i / s)}')"
    done
    cmp "$work/report-0" "$work/report-$((n - 1))"
    log="$work/$shape-$count.log"
    : >"$log"
    # Steps from the lowest up, the programs in turn.
    for ((i = 0; i <= steps; i++)); do
      for ((k = 0; k < n; k++)); do
        read -r -a mine <<<"${limits[k]}"
        for ((r = 0; r < runs; r++)); do
          echo "$k ${mine[i]} $(limited_run "$k" "${mine[i]}")" >>"$log"
        done
      done
    done
    printf '%s-%s, %d steps of %s-%s x peak, %d runs a step:\n' "$shape" "$count" "$((steps + 1))" \
      "$from" "$to" "$runs"
    for ((k = 0; k < n; k++)); do
      python3 "$root/bench/ulimit_sweep_summary.py" "$log" "$k" "${peak[k]}" "${programs[k]}"
    done
  done
done
