#!/usr/bin/env bash
# The whole program on a generated module beside the floor of its I/O (bench/floor.c: read the
# module whole, then one write per line of the same bytes), in paired hyperfine runs with standard
# output to /dev/null and to a file, each median also as a ratio to the floor's; then the peak
# resident set size of each under GNU time.
#   bench/whole_program.sh [SHAPE] [COUNT] [UNITS]     default: scattered 1000000
# SHAPE is one of make-bench-module's (bench/make_bench_module.cpp), or windows: the Windows
# program under Wine beside the native one on a flat module (COUNT default 100,000), beside the
# same Windows program with no module and a Windows program that only starts
# (bench/start_only.c), whose times are Wine's own start, in ROUNDS rounds, pooled by
# bench/wine_own_work.py into the program's own work under Wine as a ratio to the native
# program, with its spread; then its write calls per line counted under strace; or layouts: the
# flat module in both layouts, in name order and scattered, in one paired run; or chain-flat: the
# chain beside the flat module, in one paired run.
# Environment:
#   RUNS=N           runs of each command after one warm-up (default 7)
#   PYTHON=1         also the Python yardstick, bench/apiset_table.py (not on overlapping names,
#                    which it copies out one by one: that takes all the memory there is)
#   BEFORE=PROGRAM   also another build of the program, configured with BEFORE_SYSTEM as its
#                    system directory; the module is copied there
#   BEFORE_WINDOWS=EXE  with windows: also another build of the Windows program
#   ROUNDS=N         with windows: rounds of RUNS runs of each command (default 10)
#   MORE_COUNTS="N..."  with windows: the same after COUNT on modules of these sizes
# Needs scripts/install-deps.sh (--all for windows) and: apt-get install hyperfine strace
set -euo pipefail
source "$(dirname "$0")/bench_common.sh"
cd "$root"

shape="${1:-scattered}"
default_count=1000000
[[ "$shape" == windows ]] && default_count=100000
count="${2:-$default_count}"
units="${3:-}"
build_bench
work="$build/whole-program"
mkdir -p "$work"
report="$work/report"

# compare LABEL BASE COMMAND...: one paired hyperfine run of the commands, to /dev/null and to a
# file, printing each median and its ratio to that of command BASE (0 for the first).
compare() {
  local label="$1" base="$2"
  shift 2
  local names=("$@") where json output reference median k
  for where in null file; do
    json="$work/$label-$where.json"
    output=null
    [[ "$where" == file ]] && output="$work/out"
    hyperfine -N -i --warmup 1 --runs "$runs" --output="$output" --export-json "$json" \
      "${names[@]}" >/dev/null 2>&1
    printf '%s, stdout to %s, medians of %d paired runs:\n' "$label" "$where" "$runs"
    reference="$(median_of "$json" "$base")"
    for ((k = 0; k < ${#names[@]}; k++)); do
      median="$(median_of "$json" "$k")"
      printf '  %8.3f s  %7.2f x  %s\n' "$median" \
        "$(awk -v a="$median" -v b="$reference" 'BEGIN {print a / b}')" "${names[$k]}"
    done
  done
}

# windows_rounds COUNT: ROUNDS paired hyperfine runs of the native program and the Windows
# program under Wine with the module, with no module and start-only (and BEFORE_WINDOWS), each
# to /dev/null and to a file, in an order rotated every round; bench/wine_own_work.py pools them.
windows_rounds() {
  local count="$1" round where output k at
  local labels=(native wine wine-no-module start-only) arguments=()
  local commands=("$program" "wine $windows_program" "wine $windows_program" "wine $start_only")
  local prepares=(place place remove place)
  if [[ -n "${BEFORE_WINDOWS:-}" ]]; then
    labels+=(before)
    commands+=("wine $BEFORE_WINDOWS")
    prepares+=(place)
  fi
  rm -f "$work/windows-$count"-*.json
  for ((round = 0; round < rounds; round++)); do
    for where in null file; do
      output=null
      [[ "$where" == file ]] && output="$work/out"
      arguments=()
      for ((k = 0; k < ${#labels[@]}; k++)); do
        at=$(((k + round) % ${#labels[@]}))
        arguments+=(--prepare "bash $modules ${prepares[$at]}" -n "${labels[$at]}"
          "${commands[$at]}")
      done
      hyperfine -N -i --warmup 1 --runs "$runs" --output="$output" \
        --export-json "$work/windows-$count-$where-$round.json" "${arguments[@]}" >/dev/null 2>&1
    done
  done
  bash "$modules" place
  python3 bench/wine_own_work.py "$count" "$work/windows-$count"-*.json
}

if [[ "$shape" == windows ]]; then
  need wine strace i686-w64-mingw32-gcc
  windows_program="$(bash scripts/build-windows.sh | tail -1)"
  export WINEPREFIX="$build/wine-prefix" WINEARCH=win64 WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
  if [[ ! -d "$WINEPREFIX/drive_c/windows/syswow64" ]]; then
    wineboot -i </dev/null >"$work/wineboot.log" 2>&1
    wineserver -w
  fi
  rounds="${ROUNDS:-10}"
  # The 32-bit program looks in syswow64, then in system32 (Sysnative), where the prefix has
  # Wine's own module. Both are kept as hard links beside the prefix, so that placing them and
  # taking them away between runs copies nothing; Wine's own start reads neither.
  windows="$WINEPREFIX/drive_c/windows"
  kept="$work/wine-modules"
  mkdir -p "$kept"
  if [[ ! -e "$kept/system32.dll" && -e "$windows/system32/apisetschema.dll" ]]; then
    ln "$windows/system32/apisetschema.dll" "$kept/system32.dll"
  fi
  modules="$work/modules.sh"
  cat >"$modules" <<EOF
# place: the bench module in syswow64 and Wine's in system32; remove: neither.
rm -f "$windows/syswow64/apisetschema.dll" "$windows/system32/apisetschema.dll"
if [[ "\$1" == place ]]; then
  ln "$kept/syswow64.dll" "$windows/syswow64/apisetschema.dll"
  if [[ -e "$kept/system32.dll" ]]; then
    ln "$kept/system32.dll" "$windows/system32/apisetschema.dll"
  fi
fi
EOF
  # One wine server for every run, as a session has, until the script ends; a server of the
  # prefix left from before would end at its own time.
  wineserver -k 2>/dev/null || true
  wineserver -w
  wineserver -p </dev/null
  trap 'bash "$modules" place; wineserver -k || true' EXIT
  # Wine's own start and exit, which no Windows program can go below.
  start_only="$work/start-only.exe"
  i686-w64-mingw32-gcc -O2 -o "$start_only" bench/start_only.c
  for count in "$count" ${MORE_COUNTS:-}; do
    module="$(put_module "$count" flat)"
    rm -f "$kept/syswow64.dll"
    cp "$module" "$kept/syswow64.dll"
    bash "$modules" place
    check_run 0 "$report" "$program"
    for exe in "$windows_program" ${BEFORE_WINDOWS:+"$BEFORE_WINDOWS"}; do
      check_run 0 "$work/windows-report" wine "$exe"
      cmp "$report" "$work/windows-report"
    done
    # With no module anywhere the program prints nothing and ends with status 0.
    bash "$modules" remove
    check_run 0 "$work/windows-report" wine "$windows_program"
    if [[ -s "$work/windows-report" ]]; then
      echo "bench: the Windows program found a module where none was placed" >&2
      exit 1
    fi
    bash "$modules" place
    lines="$(wc -l <"$report")"
    echo "module: $count API sets, $(stat -c %s "$module") bytes, $lines lines"
    windows_rounds "$count"
    # The write calls of the program's process to standard output, which Wine reaches through a
    # descriptor of its own: the one that the first line goes to.
    for exe in "$windows_program" ${BEFORE_WINDOWS:+"$BEFORE_WINDOWS"}; do
      strace -f -qq -e trace=write,writev,pwrite64 -o "$work/strace" wine "$exe" >/dev/null
      fd="$(grep -m1 -oE '(write|pwrite64)\([0-9]+, "a' "$work/strace" | grep -oE '[0-9]+')"
      writes="$(grep -cE "^[0-9]+ +(write|writev|pwrite64)\\($fd," "$work/strace" || true)"
      all="$(grep -cE '^[0-9]+ +(write|writev|pwrite64)\(' "$work/strace" || true)"
      printf 'strace, %s: %d writes to standard output for %d lines, %.3f per line;' "$exe" \
        "$writes" "$lines" "$(awk -v w="$writes" -v l="$lines" 'BEGIN {print w / l}')"
      printf ' %d other write calls in the run (to the wine server and standard error)\n' \
        "$((all - writes))"
    done
  done
  exit 0
fi

# side_by_side LABEL SHAPE...: the program on each shape's module in one paired run, stdout to
# /dev/null, each median also as a ratio to the first shape's. Before each run the module's name
# is pointed at the one that the command reads.
side_by_side() {
  local label="$1" layout module k=0 median reference
  shift
  local names=()
  for layout in "$@"; do
    module="$(put_module "$count" "$layout")"
    mv "$module" "$work/$layout.dll"
    ln -sf "$work/$layout.dll" "$module"
    check_run 0 "$work/$layout-report" "$program"
    names+=(--prepare "ln -sf $work/$layout.dll $module" "$program")
    echo "module: $layout, $count API sets, $(stat -c %s "$work/$layout.dll") bytes"
  done
  hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/$label.json" "${names[@]}" \
    >/dev/null 2>&1
  echo "$label-$count, stdout to null, medians of $runs paired runs:"
  reference="$(median_of "$work/$label.json" 0)"
  for layout in "$@"; do
    median="$(median_of "$work/$label.json" "$k")"
    printf '  %8.3f s  %7.2f x  %s\n' "$median" \
      "$(awk -v a="$median" -v b="$reference" 'BEGIN {print a / b}')" "$layout"
    k=$((k + 1))
  done
}

if [[ "$shape" == layouts ]]; then
  # The same API sets in both layouts, scattered and in name order.
  side_by_side layouts flat win10-flat scattered win10-scattered
  cmp "$work/flat-report" "$work/win10-flat-report"
  cmp "$work/scattered-report" "$work/win10-scattered-report"
  exit 0
fi

if [[ "$shape" == chain-flat ]]; then
  # The worst-order chain of aliases beside single API sets of the same names.
  side_by_side chain-flat flat chain
  exit 0
fi

module="$(put_module "$count" "$shape" ${units:+"$units"})"
status="$(expected_status "$shape")"
check_run "$status" "$report" "$program"
echo "module: $shape, $count API sets, $(stat -c %s "$module") bytes;" \
  "report $(stat -c %s "$report") bytes, status $status"
commands=("$program" "$floor $module $report")
case "$shape" in
  shared-name | sliding-names | unwritable | win10-sliding) ;;
  *)
    if [[ "${PYTHON:-}" == 1 ]]; then
      check_run "$status" "$work/python-report" python3 "$python_yardstick" "$module"
      cmp "$report" "$work/python-report"
      commands+=("python3 $python_yardstick $module")
    fi
    ;;
esac
if [[ -n "${BEFORE:-}" ]]; then
  mkdir -p "$BEFORE_SYSTEM"
  cp "$module" "$BEFORE_SYSTEM/apisetschema.dll"
  check_run "$status" "$work/before-report" "$BEFORE"
  cmp "$report" "$work/before-report"
  commands+=("$BEFORE")
fi
compare "$shape-$count" 1 "${commands[@]}"
echo "peak resident set size:"
printf '  %10d KiB   %s\n' "$(peak_kib "$program")" "$program"
printf '  %10d KiB   %s\n' "$(peak_kib "$floor" "$module" "$report")" "the floor"
if [[ -n "${BEFORE:-}" ]]; then
  printf '  %10d KiB   %s\n' "$(peak_kib "$BEFORE")" "$BEFORE"
fi
