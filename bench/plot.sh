#!/usr/bin/env bash
# Draws the whole-program benchmark figures as one SVG plot: median seconds against the number of
# API sets, log-log, for the program, the I/O floor and the Python yardstick, one line each per
# namespace layout. Needs gnuplot (scripts/install-deps.sh).
#   bench/plot.sh [FIGURES.csv [PLOT.svg]]
#   default: docs/benchmark-figures.csv docs/benchmark-figures.svg
# The figures are CSV with the header layout,apisets,series,median_seconds: layout is win7 or win10,
# apisets a positive count, series program, floor or python, median_seconds a positive number.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
figures="${1:-$root/docs/benchmark-figures.csv}"
plot="${2:-$root/docs/benchmark-figures.svg}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One data file per layout and series, ordered by count; any malformed line stops the script.
awk -F, -v work="$work" -v figures="$figures" '
  function bad(why) { printf "plot.sh: %s line %d: %s\n", figures, NR, why > "/dev/stderr"; failed = 1; exit 1 }
  { sub(/\r$/, "") }
  NR > 1 && $0 == "" { next }
  NR == 1 { if ($0 != "layout,apisets,series,median_seconds") bad("header is not layout,apisets,series,median_seconds"); next }
  NF != 4 { bad("not four fields") }
  $1 != "win7" && $1 != "win10" { bad("layout is not win7 or win10") }
  $2 !~ /^[1-9][0-9]*$/ { bad("apisets is not a positive count") }
  $3 != "program" && $3 != "floor" && $3 != "python" { bad("series is not program, floor or python") }
  $4 !~ /^([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?$/ || $4 + 0 <= 0 { bad("median_seconds is not a positive number") }
  { print $2 "," $4 > (work "/" $1 "-" $3 ".unsorted"); rows++ }
  END { if (!failed && !rows) { printf "plot.sh: %s holds no figures\n", figures > "/dev/stderr"; exit 1 } }
' "$figures"

declare -A layout_title=([win7]="Windows 7/8 layout" [win10]="Windows 10/11 layout")
declare -A layout_style=([win7]="dashtype 1 pointtype 7" [win10]="dashtype 2 pointtype 9")
declare -A series_title=([program]="apiset-table" [floor]="I/O floor" [python]="Python yardstick")
declare -A series_colour=([program]="#1f5fa8" [floor]="#4d4d4d" [python]="#c2571a")

curves=()
for layout in win7 win10; do
  for series in program floor python; do
    data="$work/$layout-$series"
    [[ -f "$data.unsorted" ]] || continue
    sort -t, -k1,1n "$data.unsorted" >"$data.csv"
    curves+=("'$data.csv' using 1:2 with linespoints linewidth 2 linecolor rgb '${series_colour[$series]}' ${layout_style[$layout]} title '${series_title[$series]}, ${layout_title[$layout]}'")
  done
done

plot_command="plot $(printf '%s, ' "${curves[@]}")"
gnuplot <<GNUPLOT
set terminal svg size 860,600 dynamic enhanced font "sans,13" background rgb "white"
set output "$plot"
set datafile separator ","
set logscale xy
set format x "10^{%L}"
set format y "%g"
set xlabel "API sets in the module"
set ylabel "whole program, median seconds"
set title "Whole-program time against the number of API sets"
set key bottom right box opaque
set grid xtics ytics mxtics mytics
${plot_command%, }
GNUPLOT
echo "$plot"
