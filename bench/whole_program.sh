#!/usr/bin/env bash
# Runs the whole program on a generated module, standard output to /dev/null, under GNU time, and
# compares wall time and peak resident set size with cat of the same file, the floor for reading
# it. Each is run RUNS times (default 5) after one warm-up run; the median wall time and the
# largest peak are printed. Modules of overlapping names (see make-bench-module) fail to load by
# design, so the program is expected to end with status 1 on them.
#   bench/whole_program.sh [flat|chain|shared-name|sliding-names] [COUNT] [UNITS]
#   default: flat 1000000
set -euo pipefail
cd "$(dirname "$0")/.."
shape="${1:-flat}"
count="${2:-1000000}"
units="${3:-}"
expected=0
case "$shape" in shared-name | sliding-names) expected=1 ;; esac
runs="${RUNS:-5}"
bash scripts/install-deps.sh

build="$PWD/build-bench"
system="$build/system/Windows/System32"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DAPISET_BUILD_BENCHMARKS=ON \
  -DAPISET_SYSTEM_DIRECTORY="$system" -DAPISET_WINDOWS_DIRECTORY="$build/system/Windows" >/dev/null
cmake --build "$build" --target apiset-table make-bench-module >/dev/null
rm -rf "$build/system"
module="$("$build/bench/make-bench-module" "$system" "$count" "$shape" ${units:+"$units"})"
echo "module: $module, $count API sets ($shape), $(stat -c %s "$module") bytes"

# measure LABEL STATUS COMMAND...: median wall seconds and largest peak RSS in KiB over the runs. GNU time
# gives the peak; its wall time has centiseconds only, so the script clocks each run itself.
measure() {
  local label="$1" want="$2"
  shift 2
  "$@" >/dev/null || true
  local walls=() peak=0 log status
  log="$(mktemp)"
  for ((i = 0; i < runs; i++)); do
    status=0
    local start="$EPOCHREALTIME"
    /usr/bin/time -v -o "$log" "$@" >/dev/null || status=$?
    local end="$EPOCHREALTIME"
    if ((status != want)); then
      echo "$label: exit status $status, expected $want" >&2
      exit 1
    fi
    walls+=("$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}')")
    local rss
    rss="$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")"
    ((rss > peak)) && peak=$rss
  done
  rm -f "$log"
  local median
  median="$(printf '%s\n' "${walls[@]}" | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}')"
  printf '%-12s wall %7.3f s   peak RSS %8d KiB\n' "$label" "$median" "$peak"
}

measure "cat" 0 cat "$module"
measure "apiset-table" "$expected" "$build/apiset-table"
