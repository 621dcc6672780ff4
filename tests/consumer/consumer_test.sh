#!/usr/bin/env bash
# Installs the library's component (dev) of a build tree into a scratch prefix, builds the consumer
# project beside this script against it, once through CMake's find_package and once through
# pkg-config, and runs both on schema modules beside the program of the build tree, which must
# give the same bytes and status.
#   consumer_test.sh BUILD WORK PROGRAM ROOT MAKE_SAMPLE_SYSTEM [MODULE...]
# PROGRAM is the program built to read ROOT/Windows/System32/apisetschema.dll; the modules are
# the sample system's, an empty file and each MODULE given.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$1" work="$2" program="$3" root="$4" make_sample_system="$5"
shift 5
modules=("$@")

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" --component dev >"$work/install.log" ||
  { cat "$work/install.log"; exit 1; }
# The library directory is lib or, on Debian, lib/<multiarch>.
pc="$(find "$prefix" -name apiset.pc)"
libdir="$(dirname "$(dirname "$pc")")"
[[ -n "$pc" && "$libdir" == "$prefix"/lib* ]] || fail "no apiset.pc in a library directory: $pc"
for file in include/apiset/schema.h include/apiset/status.h include/apiset/little_endian.h \
  include/apiset/expected.h include/apiset/layout.h include/apiset/resolver.h \
  "${libdir#"$prefix/"}/libapiset.a" \
  "${libdir#"$prefix/"}/cmake/apiset-table/apiset-table-config.cmake" \
  "${libdir#"$prefix/"}/cmake/apiset-table/apiset-table-config-version.cmake"; do
  [[ -f "$prefix/$file" ]] || fail "the installed library has no $file"
done

# Through CMake: the package must come from the scratch prefix, not from anywhere else.
cmake -S "$here" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >"$work/cmake.log" ||
  { cat "$work/cmake.log"; exit 1; }
found="$(sed -n 's/^apiset-table_DIR:PATH=//p' "$work/cmake/CMakeCache.txt")"
[[ "$found" == "$libdir/cmake/apiset-table" ]] || fail "find_package found $found"
cmake --build "$work/cmake" >"$work/cmake-build.log" || { cat "$work/cmake-build.log"; exit 1; }

# Through pkg-config, with nothing but what the .pc file says.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
[[ "$(pkg-config --variable=prefix apiset)" == "$prefix" ]] ||
  fail "apiset.pc names the prefix $(pkg-config --variable=prefix apiset)"
[[ "$(pkg-config --modversion apiset)" == "$(sed -n 's/^Version: //p' "$pc")" ]] ||
  fail "pkg-config --modversion"
read -r -a flags <<<"$(pkg-config --cflags --libs apiset)"
c++ -std=c++17 -Wall -Wextra -Werror -o "$work/print-table-pkg-config" "$here/print_table.cpp" \
  "${flags[@]}" || fail "the consumer does not build through pkg-config"

# compare LABEL STATUS: runs the program, which must end with STATUS, then each consumer on the
# module in the program's place.
system="$root/Windows/System32"
compare() {
  local label="$1" want="$2" status consumer
  status=0
  "$program" >"$work/expected" 2>/dev/null || status=$?
  [[ "$status" == "$want" ]] || fail "$label: the program ended with $status, not $want"
  for consumer in "$work/cmake/print-table" "$work/print-table-pkg-config"; do
    local got=0
    "$consumer" "$system/apisetschema.dll" >"$work/actual" 2>/dev/null || got=$?
    [[ "$got" == "$status" ]] || fail "$label: $consumer ended with $got, the program with $status"
    cmp -s "$work/expected" "$work/actual" ||
      fail "$label: $consumer wrote other bytes than the program"
  done
  echo "$label: status $status, $(wc -c <"$work/expected") bytes, alike"
}

rm -rf "$root"
"$make_sample_system" "$root" >/dev/null
[[ -s "$system/apisetschema.dll" ]] || fail "no sample module"
compare "sample system" 0
[[ -s "$work/expected" ]] || fail "the sample system's table is empty"
: >"$system/apisetschema.dll"
compare "empty module" 1
for module in "${modules[@]}"; do
  cp "$module" "$system/apisetschema.dll"
  compare "$module" 0
done
rm -rf "$root"

if ((failures)); then exit 1; fi
echo "library consumer: all checks passed"
