#!/usr/bin/env bash
# The page in headless Chromium (bench/web_page_bench.py): time from dropping a module to its first
# rows drawn, the filter's keystrokes, the rows a wheel tick moves, and the WebAssembly readTable
# against the native readTable, on Wine's module and on modules of COUNT API sets (default
# 1,000,000) of the layouts of Windows 10 and 11 and of 7 and 8, written in name order and
# scattered; each beside the page of the revision BEFORE (default main), built from its files
# (git archive) in build-web-before/, in the same run.
#   bench/web_page.sh [COUNT [BEFORE]]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
count="${1:-1000000}"
before="${2:-main}"
jobs=4
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"

cmake --preset web >/dev/null
cmake --build --preset web -j "$jobs" --target apiset-web-bench-page >/dev/null
old="$root/build-web-before"
rm -rf "$old/src"
mkdir -p "$old/src"
git archive "$before" | tar -x -C "$old/src"
cmake -S "$old/src" -B "$old/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake >/dev/null
cmake --build "$old/build" -j "$jobs" --target apiset-web-bench-page >/dev/null
cmake --preset bench >/dev/null
cmake --build build-bench -j "$jobs" --target make-bench-module apiset >/dev/null
work="$root/build-bench/web"
mkdir -p "$work"
# The native yardstick: readTable on the module in memory, built with the bench tree's flags.
g++ -std=c++17 -O2 -DNDEBUG -I"$root/include" -I"$root/src" bench/read_table_timer.cpp \
  build-bench/src/libapiset/libapiset.a -o "$work/read-table-timer"

modules=()
wine=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/apisetschema.dll
[[ -f "$wine" ]] && modules+=("$wine")
for shape in win10-flat flat win10-scattered scattered; do
  directory="$work/$shape-$count"
  mkdir -p "$directory"
  [[ -f "$directory/apisetschema.dll" ]] ||
    build-bench/bench/make-bench-module "$directory" "$count" "$shape" >/dev/null
  modules+=("$directory/apisetschema.dll")
done
echo "after: $(git rev-parse --short HEAD)$(git diff --quiet HEAD -- web bench || echo ' and changes'); before: $before ($(git rev-parse --short "$before"))"
/usr/bin/python3 bench/web_page_bench.py build-web/web/apiset-table-bench.html \
  "$work/read-table-timer" "${modules[@]}" --before "$old/build/web/apiset-table-bench.html"
