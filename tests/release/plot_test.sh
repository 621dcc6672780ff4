#!/usr/bin/env bash
# bench/plot.sh on a small made-up table of figures (an example, not measurements): one SVG with a
# curve per layout and series; and a malformed table stops it without a plot.
#   plot_test.sh PLOT_SCRIPT WORK
set -euo pipefail
plot="$1" work="$2"
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Rows out of order, and one layout without a Python figure.
cat >"$work/example.csv" <<'CSV'
layout,apisets,series,median_seconds
win7,100000,program,0.05
win7,1000,program,0.001
win7,10000,program,0.006
win7,1000,floor,0.0008
win7,100000,floor,0.02
win7,1000,python,0.02
win7,100000,python,0.9
win10,1000,program,0.0012
win10,100000,program,0.06
win10,1000,floor,9e-4
win10,100000,floor,.021
CSV
"$plot" "$work/example.csv" "$work/example.svg" >/dev/null
svg="$work/example.svg"
head -c 200 "$svg" | grep -q '<svg' || fail "no SVG"
grep -q '</svg>' "$svg" || fail "the SVG is not complete"
for title in "apiset-table, Windows 7/8 layout" "I/O floor, Windows 7/8 layout" \
  "Python yardstick, Windows 7/8 layout" "apiset-table, Windows 10/11 layout" \
  "I/O floor, Windows 10/11 layout"; do
  grep -qF "<title>$title</title>" "$svg" || fail "no curve \"$title\""
done
grep -qF "Python yardstick, Windows 10/11 layout" "$svg" && fail "a curve without figures"

# Each malformed table ends the script with an error and writes no plot.
bad() {
  local why="$1" row="$2" header="${3:-layout,apisets,series,median_seconds}"
  printf '%s\n%s\n' "$header" "$row" >"$work/bad.csv"
  rm -f "$work/bad.svg"
  if "$plot" "$work/bad.csv" "$work/bad.svg" >/dev/null 2>"$work/bad.err"; then
    fail "accepted $why"
  elif [[ -e "$work/bad.svg" ]]; then
    fail "wrote a plot of $why"
  fi
}
bad "another header" "win7,1000,program,0.1" "layout,count,series,seconds"
bad "an unknown layout" "win81,1000,program,0.1"
bad "an unknown series" "win7,1000,cat,0.1"
bad "a count of zero" "win7,0,program,0.1"
bad "a time of zero" "win7,1000,program,0"
bad "a time that is not a number" "win7,1000,program,fast"
bad "five fields" "win7,1000,program,0.1,extra"
bad "no figures" ""

if ((failures)); then exit 1; fi
echo "plot: all checks passed"
