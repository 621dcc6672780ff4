#!/usr/bin/env bash
# The whole program beside the floor of its I/O (bench/floor.c) warm and cold. A warm run follows
# a run of the same command at once; a cold one follows a pause (PAUSE seconds, default 4) in
# which the system takes back memory that the run before freed, as it has before a one-shot run.
# Each round runs every command once, in an order that rotates from round to round, so that the
# machine's drift falls on all of them alike; medians and their ratios to the floor's, to
# /dev/null and to a file, each ratio with its spread (bench/cold_runs_figures.py: a 95 %
# bootstrap interval over the rounds, and the even and the odd rounds apart) and, cold, whether it
# is within the goal (1.3 to /dev/null, 1.2 to a file), above it, or not settled by the rounds.
# Then each command's peak resident set size under GNU time, beside the module's and the report's.
#   bench/cold_runs.sh [SHAPE] [COUNT]     default: scattered 1000000
# SHAPE is one of make-bench-module's (bench/make_bench_module.cpp) that load.
# Environment:
#   RUNS=N           rounds per state and output (default 15: with 5 to 7 a cold ratio moved by
#                    about 0.1 between two runs of the same build)
#   PAUSE=S          seconds of pause before each cold run (default 4)
#   STATES="warm cold", SINKS="null file"   what to measure (STATES=none: the peaks alone)
#   BEFORE=PROGRAM   also another build of the program, configured with BEFORE_SYSTEM as its
#                    system directory; the module is copied there
#   ALSO="CMD;CMD"   also these commands (trials of settings), which must read the same module
# Needs scripts/install-deps.sh.
set -euo pipefail
source "$(dirname "$0")/bench_common.sh"
cd "$root"

shape="${1:-scattered}"
count="${2:-1000000}"
runs="${RUNS:-15}"
pause="${PAUSE:-4}"
build_bench
work="$build/cold-runs"
mkdir -p "$work"
report="$work/report"

module="$(put_module "$count" "$shape")"
check_run 0 "$report" "$program"
module_bytes="$(stat -c %s "$module")"
report_bytes="$(stat -c %s "$report")"
echo "module: $shape, $count API sets, $module_bytes bytes; report $report_bytes bytes"
commands=("$program" "$floor $module $report")
if [[ -n "${BEFORE:-}" ]]; then
  mkdir -p "$BEFORE_SYSTEM"
  cp "$module" "$BEFORE_SYSTEM/apisetschema.dll"
  check_run 0 "$work/before-report" "$BEFORE"
  cmp "$report" "$work/before-report"
  commands+=("$BEFORE")
fi
if [[ -n "${ALSO:-}" ]]; then
  IFS=';' read -r -a also <<<"$ALSO"
  commands+=("${also[@]}")
fi
n=${#commands[@]}

# run_once K OUTPUT: command K's wall time in seconds, output to OUTPUT.
run_once() {
  local start end
  start="$EPOCHREALTIME"
  # shellcheck disable=SC2086  # a command is its words
  ${commands[$1]} >"$2" || true
  end="$EPOCHREALTIME"
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.4f\n", b - a}'
}

for state in ${STATES:-warm cold}; do
  [[ "$state" == none ]] && continue  # STATES=none: the peaks alone
  for where in ${SINKS:-null file}; do
    output=/dev/null
    [[ "$where" == file ]] && output="$work/out"
    times="$work/$shape-$count-$state-$where.times"
    : >"$times"
    # One untimed run of each first, so that the files are cached.
    for ((k = 0; k < n; k++)); do run_once "$k" "$output" >/dev/null; done
    for ((round = 0; round < runs; round++)); do
      for ((j = 0; j < n; j++)); do
        k=$(((round + j) % n))
        if [[ "$state" == cold ]]; then
          sleep "$pause"
        else
          # Warm: right after a run of the same command, which has just freed what it used.
          run_once "$k" "$output" >/dev/null
        fi
        echo "$round $k $(run_once "$k" "$output")" >>"$times"
      done
    done
    printf '%s-%s, %s, stdout to %s, medians of %d rounds:\n' "$shape" "$count" "$state" \
      "$where" "$runs"
    limit=""
    [[ "$state" == cold ]] && limit="$([[ "$where" == null ]] && echo 1.3 || echo 1.2)"
    versus=()
    [[ -n "${BEFORE:-}" ]] && versus=(--versus 2)
    python3 "$root/bench/cold_runs_figures.py" "$times" 1 "$limit" "${versus[@]}" -- \
      "${commands[@]}"
  done
done

echo "peak resident set size; module $((module_bytes / 1024)) KiB, report $((report_bytes / 1024)) KiB:"
for ((k = 0; k < n; k++)); do
  # shellcheck disable=SC2086
  kib="$(peak_kib ${commands[$k]})"
  printf '  %10d KiB  %5.3f x (module + report)  %5.3f x module beyond the module  %s\n' "$kib" \
    "$(awk -v r="$kib" -v m="$module_bytes" -v p="$report_bytes" 'BEGIN {print r * 1024 / (m + p)}')" \
    "$(awk -v r="$kib" -v m="$module_bytes" 'BEGIN {print (r * 1024 - m) / m}')" "${commands[$k]}"
done
