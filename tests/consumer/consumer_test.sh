#!/usr/bin/env bash
# Installs the library's component (dev) of a build tree into a scratch prefix, builds the consumer
# project beside this script against it, through CMake's find_package(apiset), through
# pkg-config, and with the command line that the README shows, and runs each on schema modules
# beside the program of the build tree, which must give the same bytes and status. The README's
# example is this folder's print_table.cpp, word for word; its failures are checked too, and the
# package's first name, find_package(apiset-table), must still find the library.
#   consumer_test.sh BUILD WORK PROGRAM ROOT MAKE_SAMPLE_SYSTEM [MODULE...]
# PROGRAM is the program built to read ROOT/Windows/System32/apisetschema.dll; the modules are
# the sample system's, an empty file and each MODULE given.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
readme="$here/../../README.md"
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
  include/apiset/module_kind.h \
  include/apiset/options.h include/apiset/imports.h \
  "${libdir#"$prefix/"}/libapiset.a" \
  "${libdir#"$prefix/"}/cmake/apiset/apiset-config.cmake" \
  "${libdir#"$prefix/"}/cmake/apiset/apiset-config-version.cmake" \
  "${libdir#"$prefix/"}/cmake/apiset-table/apiset-table-config.cmake" \
  "${libdir#"$prefix/"}/cmake/apiset-table/apiset-table-config-version.cmake"; do
  [[ -f "$prefix/$file" ]] || fail "the installed library has no $file"
done

# The README's example is print_table.cpp, and its command line through pkg-config is the one
# run below.
awk '/^```cpp$/ { inside = 1; next } inside && /^```$/ { exit } inside' "$readme" \
  >"$work/readme-example.cpp"
diff -u "$here/print_table.cpp" "$work/readme-example.cpp" ||
  fail "the README's C++ example is not tests/consumer/print_table.cpp"
readme_build="$(grep -m1 '^c++ .*print_table\.cpp.*pkg-config' "$readme")" ||
  fail "the README shows no pkg-config command line"

# Through CMake: the package must come from the scratch prefix, not from anywhere else, by its name
# and by its first name.
cmake -S "$here" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >"$work/cmake.log" ||
  { cat "$work/cmake.log"; exit 1; }
found="$(sed -n 's/^apiset_DIR:PATH=//p' "$work/cmake/CMakeCache.txt")"
[[ "$found" == "$libdir/cmake/apiset" ]] || fail "find_package(apiset) found $found"
cmake --build "$work/cmake" >"$work/cmake-build.log" || { cat "$work/cmake-build.log"; exit 1; }
mkdir -p "$work/first-name"
sed 's/find_package(apiset 1\.1 /find_package(apiset-table 1.1 /' "$here/CMakeLists.txt" \
  >"$work/first-name/CMakeLists.txt"
cp "$here/print_table.cpp" "$work/first-name/"
cmake -S "$work/first-name" -B "$work/first-name/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  >"$work/first-name.log" 2>&1 && cmake --build "$work/first-name/build" >>"$work/first-name.log" ||
  { cat "$work/first-name.log"; fail "find_package(apiset-table) does not give apiset::apiset"; }

# Through pkg-config, with nothing but what the .pc file says.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
[[ "$(pkg-config --variable=prefix apiset)" == "$prefix" ]] ||
  fail "apiset.pc names the prefix $(pkg-config --variable=prefix apiset)"
[[ "$(pkg-config --modversion apiset)" == "$(sed -n 's/^Version: //p' "$pc")" ]] ||
  fail "pkg-config --modversion"
read -r -a flags <<<"$(pkg-config --cflags --libs apiset)"
c++ -std=c++17 -Wall -Wextra -Werror -o "$work/print-table-pkg-config" "$here/print_table.cpp" \
  "${flags[@]}" || fail "the consumer does not build through pkg-config"
mkdir -p "$work/readme"
cp "$here/print_table.cpp" "$work/readme/"
(cd "$work/readme" && bash -c "$readme_build") || fail "the README's command line fails"
consumers=("$work/cmake/print-table" "$work/print-table-pkg-config" "$work/readme/print-table")

# Its failures: a usage, a file that cannot be read, output that cannot be written.
mkdir -p "$work/directory"
consumer_fails() {
  local want="$1" words="$2" status=0
  shift 2
  "${consumers[0]}" "$@" >/dev/null 2>"$work/stderr" || status=$?
  [[ "$status" == "$want" ]] || fail "print-table $*: status $status, not $want"
  grep -qF -- "$words" "$work/stderr" || fail "print-table $*: no \"$words\": $(cat "$work/stderr")"
}
consumer_fails 2 "usage: print-table [--compact] FILE"
consumer_fails 2 "usage: print-table [--compact] FILE" a b
consumer_fails 2 "usage: print-table [--compact] FILE" --compact a b
consumer_fails 2 "$work/missing.dll: No such file or directory" --compact "$work/missing.dll"
consumer_fails 2 "$work/missing.dll: No such file or directory" "$work/missing.dll"
consumer_fails 2 "$work/directory: Is a directory" "$work/directory"

# compare LABEL STATUS: runs the program, which must end with STATUS, then each consumer on the
# module in the program's place, with readTable and with readCompactTable (--compact).
system="$root/Windows/System32"
compare() {
  local label="$1" want="$2" status consumer option
  status=0
  "$program" >"$work/expected" 2>/dev/null || status=$?
  [[ "$status" == "$want" ]] || fail "$label: the program ended with $status, not $want"
  for consumer in "${consumers[@]}"; do
    for option in "" --compact; do
      local got=0
      "$consumer" ${option:+"$option"} "$system/apisetschema.dll" >"$work/actual" 2>/dev/null ||
        got=$?
      [[ "$got" == "$status" ]] ||
        fail "$label: $consumer $option ended with $got, the program with $status"
      cmp -s "$work/expected" "$work/actual" ||
        fail "$label: $consumer $option wrote other bytes than the program"
    done
  done
  echo "$label: status $status, $(wc -c <"$work/expected") bytes, alike"
}

rm -rf "$root"
"$make_sample_system" "$root" >/dev/null
[[ -s "$system/apisetschema.dll" ]] || fail "no sample module"
compare "sample system" 0
[[ -s "$work/expected" ]] || fail "the sample system's table is empty"
for option in "" --compact; do
  status=0
  "${consumers[0]}" ${option:+"$option"} "$system/apisetschema.dll" >/dev/full || status=$?
  [[ "$status" == 3 ]] || fail "print-table $option to a full disk: status $status, not 3"
done
: >"$system/apisetschema.dll"
compare "empty module" 1
for module in "${modules[@]}"; do
  cp "$module" "$system/apisetschema.dll"
  compare "$module" 0
done
rm -rf "$root"

if ((failures)); then exit 1; fi
echo "library consumer: all checks passed"
