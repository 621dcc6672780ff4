#!/usr/bin/env bash
# What `import apiset_table` costs a fresh interpreter: the package of a Release build against
# the packages in the other folders given (each a PYTHONPATH that holds an apiset_table, such as
# another checkout's build-bench/python), beside python3 alone. Prints the median of the
# package's cumulative -X importtime over RUNS x 10 interpreters each, then the medians of one
# paired `hyperfine -N` run of whole processes, each as a ratio to the first package.
#   bench/python_import.sh [PYTHONPATH...]
# Environment: RUNS=N (default 7). Needs scripts/install-deps.sh.
set -euo pipefail
source "$(dirname "$0")/bench_common.sh"
cd "$root"
need cmake ninja hyperfine
cmake --preset bench -S "$root" >/dev/null
cmake --build "$build" -j 4 --target apiset_table_native >/dev/null
paths=("$build/python" "$@")
json="$build/python-import.json"

/usr/bin/python3 - "$((runs * 10))" "${paths[@]}" <<'PYTHON'
import os, statistics, subprocess, sys

count, paths = int(sys.argv[1]), sys.argv[2:]
print(f"-X importtime of apiset_table, medians of {count} interpreters:")
for path in paths:
    times = []
    for _ in range(count):
        run = subprocess.run(["/usr/bin/python3", "-X", "importtime", "-c", "import apiset_table"],
                             env={**os.environ, "PYTHONPATH": path}, capture_output=True,
                             text=True, check=True)
        line = [l for l in run.stderr.splitlines() if l.endswith("| apiset_table")][-1]
        times.append(int(line.split("|")[1]))
    print(f"  {statistics.median(times):8.0f} us  {path}")
PYTHON

commands=()
for path in "${paths[@]}"; do
  commands+=("env PYTHONPATH=$path /usr/bin/python3 -c 'import apiset_table'")
done
hyperfine -N --warmup 20 --runs "$((runs * 50))" --export-json "$json" "${commands[@]}" \
  "/usr/bin/python3 -c pass" >/dev/null
printf 'whole processes, medians of %d paired runs:\n' "$((runs * 50))"
/usr/bin/python3 - "$json" <<'PYTHON'
import json, sys

results = json.load(open(sys.argv[1]))["results"]
for result in results:
    print(f"  {result['median'] * 1000:8.2f} ms  {result['median'] / results[0]['median']:5.3f}  "
          f"{result['command']}")
PYTHON
