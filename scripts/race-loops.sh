#!/usr/bin/env bash
# Runs a program many times while another process changes its schema module, and counts what the
# runs gave. A measurement to run by hand, not a test.
#   scripts/race-loops.sh rename|rewrite RUNS MAKE_MODULE SYSTEM_DIRECTORY PROGRAM [ARG...]
# MAKE_MODULE is bench's make-bench-module; it writes two modules of 1,000 and 5,000 API sets.
# SYSTEM_DIRECTORY is the directory in which PROGRAM looks for apisetschema.dll; it is left
# without one. While the runs go on, a loop either renames the two modules over each other there
# (rename), or truncates the module and writes the other one into it (rewrite).
# Prints one count per outcome: the table of either module, status 1, status 0 with any other
# output, and any other status.
set -euo pipefail

mode="$1"
runs="$2"
make_module="$3"
directory="$4"
shift 4
case "$mode" in
  rename | rewrite) ;;
  *)
    echo "usage: race-loops.sh rename|rewrite RUNS MAKE_MODULE SYSTEM_DIRECTORY PROGRAM [ARG...]" >&2
    exit 2
    ;;
esac

work="$(mktemp -d)"
writer=""
module="$directory/apisetschema.dll"
cleanup() {
  if [[ -n "$writer" ]]; then
    kill "$writer" 2>/dev/null || true
    wait "$writer" 2>/dev/null || true
  fi
  rm -f "$module" "$directory/.race-small" "$directory/.race-large" "$directory/.race-next"
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$directory" "$work/small" "$work/large"
"$make_module" "$work/small" 1000 >/dev/null
"$make_module" "$work/large" 5000 >/dev/null
# The modules beside the one read, so that a rename stays within one file system.
cp "$work/small/apisetschema.dll" "$directory/.race-small"
cp "$work/large/apisetschema.dll" "$directory/.race-large"

# Each module's own table, read while nothing changes it.
for size in small large; do
  cp "$directory/.race-$size" "$module"
  "$@" >"$work/$size.table"
  test -s "$work/$size.table"
done

if [[ "$mode" == rename ]]; then
  (
    while :; do
      for size in small large; do
        ln -f "$directory/.race-$size" "$directory/.race-next"
        mv -f "$directory/.race-next" "$module"
      done
    done
  ) &
else
  (
    while :; do
      # In pieces of 16 KiB, each its own write, as a copy tool writes.
      for size in small large; do dd if="$directory/.race-$size" of="$module" bs=16k status=none; done
    done
  ) &
fi
writer=$!

small=0 large=0 failed=0 wrong=0 other=0
for ((run = 0; run < runs; run++)); do
  status=0
  "$@" >"$work/out" 2>/dev/null || status=$?
  if [[ $status -eq 0 ]] && cmp -s "$work/out" "$work/small.table"; then
    small=$((small + 1))
  elif [[ $status -eq 0 ]] && cmp -s "$work/out" "$work/large.table"; then
    large=$((large + 1))
  elif [[ $status -eq 0 ]]; then
    wrong=$((wrong + 1))
  elif [[ $status -eq 1 ]]; then
    failed=$((failed + 1))
  else
    other=$((other + 1))
  fi
done
echo "$mode, $runs runs: small table $small, large table $large, status 1 $failed," \
  "status 0 with another output $wrong, other status $other"
