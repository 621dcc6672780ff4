#!/usr/bin/env bash
# The Python module's benchmark (bench/python_bench.py): read_table beside the pure-Python
# yardstick (bench/apiset_table.py), a decoder on pefile (bench/pefile_table.py), the C++ readTable
# (bench/read_table_timer.cpp, built against the library installed from the Release build) and the
# tuples alone, in alternating rounds in one process; then the three decoders as whole processes
# (bench/python_once.py) in one paired hyperfine run per module; then read_schema's peak memory,
# each module in a fresh process. On modules of COUNT API sets (default 1,000,000) of the shapes win10-flat and
# win10-scattered (bench/make_bench_module.cpp), on SMALL of every shape that decodes, and on
# Debian's wine modules.
#   bench/python_bench.sh [COUNT]
# Environment: RUNS=N rounds and hyperfine runs (default 7), SMALL=N API sets of the real-size
# modules of every shape (default 900). Needs scripts/install-deps.sh.
set -euo pipefail
source "$(dirname "$0")/bench_common.sh"
cd "$root"

count="${1:-1000000}"
small="${SMALL:-900}"
work="$build/python-bench"
need cmake ninja pkg-config hyperfine
cmake --preset bench -S "$root" >/dev/null
cmake --build "$build" -j "$(nproc)" --target apiset_table_native make-bench-module >/dev/null
rm -rf "$work"
mkdir -p "$work"
consumer_program bench/read_table_timer.cpp "$work/read-table-timer" "$work"

modules=()
for shape in win10-flat win10-scattered; do
  modules+=("$("$build/bench/make-bench-module" "$work/$shape" "$count" "$shape")")
done
# Real-size modules of every shape that decodes (shared-name and sliding-names fail by design);
# the sliding names are cut to 2,000 units, as no real module's name is a million long.
for shape in flat scattered chain unwritable win10-flat win10-scattered win10-sliding; do
  units=()
  [ "$shape" = win10-sliding ] && units=(2000)
  modules+=("$("$build/bench/make-bench-module" "$work/$shape-$small" "$small" "$shape" "${units[@]}")")
done
while IFS= read -r module; do modules+=("$module"); done < <(
  dpkg -L libwine:amd64 libwine:i386 2>/dev/null | grep '/apisetschema\.dll$' || true)

export PYTHONPATH="$build/python" PYTHONDONTWRITEBYTECODE=1
status=0
/usr/bin/python3 -u bench/python_bench.py --timer "$work/read-table-timer" --rounds "$runs" \
  "${modules[@]}" || status=$?
for module in "${modules[@]}"; do
  json="$work/$(basename "$(dirname "$module")").json"
  hyperfine -N --warmup 1 --runs "$runs" --export-json "$json" \
    "/usr/bin/python3 bench/python_once.py read_table $module" \
    "/usr/bin/python3 bench/python_once.py yardstick $module" \
    "/usr/bin/python3 bench/python_once.py pefile $module" >/dev/null
  base="$(median_of "$json" 0)"
  printf '%s, whole processes, medians of %d paired runs:\n' "$module" "$runs"
  labels=(read_table pure-Python pefile)
  for k in 0 1 2; do
    median="$(median_of "$json" "$k")"
    printf '  %8.3f s  %6.1f x  %s\n' "$median" \
      "$(awk -v a="$median" -v b="$base" 'BEGIN {print a / b}')" "${labels[$k]}"
  done
done
for module in "${modules[@]}"; do
  /usr/bin/python3 bench/python_bench.py --memory "$module" || status=$?
done
exit "$status"
