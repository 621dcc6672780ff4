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

# Each architecture's folder of PE binaries, the one beside its schema module.
folders=()
while IFS= read -r module; do folders+=("$(dirname "$module")"); done < <(
  dpkg -L libwine:amd64 libwine:i386 2>/dev/null | grep -E '/(x86_64|i386)-windows/apisetschema\.dll$' || true)
schema="${folders[0]}/apisetschema.dll"
python="${PYTHON:-/usr/bin/python3}"  # Debian's, which has pefile
export PYTHONPATH="$build/python" PYTHONDONTWRITEBYTECODE=1
"$python" bench/imports_bench.py "$schema" "${folders[@]}" --rounds "$runs"
echo
json="$(mktemp)"
trap 'rm -f "$json"' EXIT
hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$json" \
  -n Resolver.imports "$python bench/imports_bench.py --once apiset $schema ${folders[*]}" \
  -n pefile "$python bench/imports_bench.py --once pefile $schema ${folders[*]}"
"$python" - "$json" <<'PYTHON'
import json, sys
results = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
ours, theirs = results["Resolver.imports"], results["pefile"]
print(f"whole processes, medians: Resolver.imports {ours:.3f} s, pefile {theirs:.3f} s, "
      f"pefile / imports {theirs / ours:.1f}")
PYTHON
