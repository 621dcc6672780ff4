#!/usr/bin/env bash
# The imports of Wine's PE binaries (both architectures' folders of libwine) through
# Resolver.imports and through pefile: bench/imports_bench.py's rounds in one process, in three
# orders, with its made binaries of 64 MiB; then the two readers as whole processes, one pass over
# every binary each, in one paired hyperfine run. On the Release build (the bench preset).
#   bench/imports_bench.sh
# Environment: RUNS=N rounds and hyperfine runs (default 7). Needs scripts/install-deps.sh.
set -euo pipefail
source "$(dirname "$0")/bench_common.sh"
cd "$root"
need cmake ninja hyperfine
cmake --preset bench -S "$root" >/dev/null
cmake --build "$build" -j 4 --target apiset_table_native >/dev/null

folders=()
while IFS= read -r folder; do folders+=("$folder"); done < <(
  dpkg -L libwine:amd64 libwine:i386 2>/dev/null | grep -E '/wine/(x86_64|i386)-windows$' || true)
schema="${folders[0]}/apisetschema.dll"
python="${PYTHON:-/usr/bin/python3}"  # Debian's, which has pefile
export PYTHONPATH="$build/python" PYTHONDONTWRITEBYTECODE=1
"$python" bench/imports_bench.py "$schema" "${folders[@]}" --rounds "$runs"
echo
hyperfine --style basic --warmup 1 --runs "$runs" \
  -n Resolver.imports "$python bench/imports_bench.py --once apiset $schema ${folders[*]}" \
  -n pefile "$python bench/imports_bench.py --once pefile $schema ${folders[*]}"
