#!/usr/bin/env bash
# readSchema and read_schema on the hostile module of bench/overlapping_values.py, whose entries
# all view one value array: the median time of RUNS calls, the value entries viewed and decoded,
# and each process's peak resident set size, beside a process that only reads the module (the C++
# timer on an empty module) and an interpreter that only imports the module.
#   bench/overlapping_values.sh
# Environment: RUNS=N calls (default 7). Needs scripts/install-deps.sh.
set -euo pipefail
source "$(dirname "$0")/bench_common.sh"
cd "$root"
runs="${RUNS:-7}"
work="$build/overlapping-values"
need cmake ninja pkg-config
cmake --preset bench -S "$root" >/dev/null
cmake --build "$build" -j "$(nproc)" --target apiset_table_native >/dev/null
rm -rf "$work"
mkdir -p "$work"
consumer_program bench/read_schema_timer.cpp "$work/read-schema-timer" "$work"
python3 bench/overlapping_values.py write "$work/module.dll"
echo "module: $(stat -c %s "$work/module.dll") bytes"
echo "C++ readSchema: median ms, values viewed, values decoded, peak RSS KiB"
"$work/read-schema-timer" "$work/module.dll" "$runs"
echo "Python read_schema: median ms, values viewed, peak RSS KiB"
PYTHONPATH="$build/python" python3 bench/overlapping_values.py python "$work/module.dll" "$runs"
echo "Python import alone: peak RSS KiB"
PYTHONPATH="$build/python" python3 -c \
  'import resource, apiset_table; print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)'
