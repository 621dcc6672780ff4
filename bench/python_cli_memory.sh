#!/usr/bin/env bash
# The default command of the Python module, `python3 -m apiset_table MODULE` (its JSON to
# /dev/null), of a Release build's package beside another package (a PYTHONPATH that holds an
# apiset_table, such as another checkout's build-bench/python): elapsed seconds and peak resident
# set of RUNS alternating pairs of runs under /usr/bin/time, their medians and ratios, then one
# paired `hyperfine -N` run. Modules: Debian's two of libwine, win10-scattered and win10-flat of
# 1,000,000 API sets, and tests/python/schema_bytes.py's overlapping_values of 64 KiB (2.2e6
# values viewed) and of 1 MiB (5.7e8 values, 5.7 GB of JSON: one pair only, and the other
# package under an address space of LIMIT KiB, as it would otherwise fill any memory).
#   bench/python_cli_memory.sh OTHER_PYTHONPATH
# Environment: RUNS=N pairs (default 7), LIMIT=KiB (default 4194304). Needs
# scripts/install-deps.sh.
set -euo pipefail
source "$(dirname "$0")/bench_common.sh"
cd "$root"
other="$(cd "$1" && pwd)"
limit="${LIMIT:-4194304}"
work="$build/python-cli-memory"
need cmake ninja hyperfine
cmake --preset bench -S "$root" >/dev/null
cmake --build "$build" -j 4 --target apiset_table_native make-bench-module >/dev/null
/usr/bin/python3 -m compileall -q "$build/python/apiset_table" "$other/apiset_table"
mkdir -p "$work"
modules=()
for shape in win10-scattered win10-flat; do
  modules+=("$("$build/bench/make-bench-module" "$work/$shape" 1000000 "$shape")")
done
PYTHONPATH="$root/tests/python" /usr/bin/python3 -c '
import sys, schema_bytes
for size, path in ((1 << 16, sys.argv[1]), (1 << 20, sys.argv[2])):
    open(path, "wb").write(schema_bytes.overlapping_values(size).image)
' "$work/overlapping-64k.dll" "$work/overlapping-1m.dll"
modules+=("$work/overlapping-64k.dll")
wine=(/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/apisetschema.dll
      /usr/lib/i386-linux-gnu/wine/i386-windows/apisetschema.dll)
for module in "${wine[@]}"; do [ -f "$module" ] && modules=("$module" "${modules[@]}"); done

# one NAME PYTHONPATH MODULE [KiB]: "NAME SECONDS KIB STATUS" of one run, under ulimit -v KiB.
one() {
  local status=0
  (if [ -n "${4:-}" ]; then ulimit -v "$4"; fi
   PYTHONPATH="$2" exec /usr/bin/time -f '%e %M' -o "$work/time" \
     /usr/bin/python3 -m apiset_table "$3" >/dev/null 2>/dev/null) || status=$?
  echo "$1 $(tail -1 "$work/time") $status"
}

summary='
import statistics, sys
runs = [line.split() for line in sys.stdin]
median = {}
for name in ("other", "this"):
    mine = [r for r in runs if r[0] == name]
    median[name] = (statistics.median(float(r[1]) for r in mine),
                    statistics.median(int(r[2]) for r in mine))
    statuses = sorted(set(r[3] for r in mine))
    print("  %s: median %.3f s, %d KiB, statuses %s" % (name, *median[name], statuses))
print("  this / other: time %.2f, peak %.3f" % (median["this"][0] / median["other"][0],
                                                median["this"][1] / median["other"][1]))
'
for module in "${modules[@]}"; do
  echo "$module ($(stat -c %s "$module") bytes), $runs pairs under /usr/bin/time:"
  for ((i = 0; i < runs; i++)); do
    one other "$other" "$module"
    one this "$build/python" "$module"
  done | /usr/bin/python3 -c "$summary"
done
module="$work/overlapping-1m.dll"
echo "$module: one pair, the other package under ulimit -v $limit:"
one other "$other" "$module" "$limit" | sed 's/^/  /'
one this "$build/python" "$module" | sed 's/^/  /'

echo "hyperfine -N, medians:"
for module in "${modules[@]}"; do
  hyperfine -N -w 1 -r "$runs" --output=null --export-json "$work/hyperfine.json" \
    -n other "env PYTHONPATH=$other /usr/bin/python3 -m apiset_table $module" \
    -n this "env PYTHONPATH=$build/python /usr/bin/python3 -m apiset_table $module" >/dev/null
  /usr/bin/python3 -c '
import json, statistics, sys
results = json.load(open(sys.argv[1]))["results"]
other, this = (statistics.median(r["times"]) for r in results)
print("  %s: other %.3f s, this %.3f s, this / other %.2f" % (sys.argv[2], other, this,
                                                              this / other))
' "$work/hyperfine.json" "$module"
done
