#!/usr/bin/env bash
# Makes the Debian package of the native build and, when a Windows build tree is given, the zip of
# the Windows program, and checks what they hold. The program in the Debian package is run from
# where dpkg-deb extracts it, on a machine without the Windows installation it was built to read.
#   package_test.sh BUILD WINDOWS_BUILD|"" VERSION SYSTEM_DIRECTORY WINDOWS_DIRECTORY WORK
#                   VERSION_CHECK...
# VERSION_CHECK is the command that checks a Windows program's version resource, less the
# -DPROGRAM=FILE that this script adds in front of its -P.
set -euo pipefail
build="$1" windows_build="$2" version="$3" system_directory="$4" windows_directory="$5"
work="$6"
shift 6
version_check=("$@")

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work"

# The Debian package.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" >"$work/deb.log" ||
  { cat "$work/deb.log"; exit 1; }
architecture="$(dpkg --print-architecture)"
deb="$work/deb/apiset-table_${version}_${architecture}.deb"
[[ -f "$deb" ]] || { ls -R "$work/deb" >&2; echo "FAIL: no $deb" >&2; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
[[ "$(field Package)" == apiset-table ]] || fail "Package: $(field Package)"
[[ "$(field Version)" == "$version" ]] || fail "Version: $(field Version)"
[[ "$(field Architecture)" == "$architecture" ]] || fail "Architecture: $(field Architecture)"
[[ "$(field Section)" == utils ]] || fail "Section: $(field Section)"
[[ -n "$(field Maintainer)" ]] || fail "no Maintainer"
[[ "$(field Description)" == *"API set redirection table"* ]] ||
  fail "Description: $(field Description)"
# dpkg-shlibdeps names the shared libraries that the program links, with their versions.
depends="$(field Depends)"
echo "Depends: $depends"
for library in 'libboost-filesystem1\.[0-9]+\.[0-9]+' 'libc6' 'libstdc\+\+6'; do
  grep -qE "(^|, )${library} \(>= [^)]+\)(,|$)" <<<"$depends" || fail "Depends lacks $library"
done

# Regular files only, as paths; directories come and go with the layout.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sort >"$work/deb-files"
cat >"$work/deb-expected" <<'FILES'
./usr/bin/apiset-table
./usr/share/doc/apiset-table/LICENSE
./usr/share/doc/apiset-table/README.md
./usr/share/man/man1/apiset-table.1
FILES
diff -u "$work/deb-expected" "$work/deb-files" || fail "the Debian package's files differ"

root="$work/deb-root"
dpkg-deb -x "$deb" "$root"
# The installed page names the directories that the packaged program was built with.
page="$root/usr/share/man/man1/apiset-table.1"
for directory in "$system_directory" "$windows_directory"; do
  if [[ -n "$directory" ]]; then
    grep -qF ".Pa \"${directory//\\//}\"" "$page" || fail "the man page does not name $directory"
  fi
done
grep -qE "@[A-Z_]+@" "$page" && fail "the man page holds a setting left unsubstituted"

skip=""
if [[ -e "$system_directory" || -e "$windows_directory" ]]; then
  skip="a Windows installation is present at $system_directory or $windows_directory, so the packaged program would read it"
else
  status=0
  "$root/usr/bin/apiset-table" >"$work/stdout" 2>"$work/stderr" || status=$?
  [[ "$status" == 0 ]] || fail "the packaged program ended with status $status"
  [[ ! -s "$work/stdout" && ! -s "$work/stderr" ]] || fail "the packaged program wrote output"
fi

# The zip of the Windows program.
if [[ -n "$windows_build" ]]; then
  cpack --config "$windows_build/CPackConfig.cmake" -G ZIP -B "$work/zip" >"$work/zip.log" ||
    { cat "$work/zip.log"; exit 1; }
  top="apiset-table-${version}-win32"
  zip="$work/zip/$top.zip"
  if [[ ! -f "$zip" ]]; then
    fail "no $zip"
  else
    (cd "$work/zip" && cmake -E tar tf "$zip") | grep -v '/$' | sort >"$work/zip-files"
    printf '%s\n' "$top/LICENSE" "$top/README.md" "$top/apiset-table.exe" | sort >"$work/zip-expected"
    diff -u "$work/zip-expected" "$work/zip-files" || fail "the zip's files differ"
    mkdir -p "$work/zip-root"
    (cd "$work/zip-root" && cmake -E tar xf "$zip")
    program="$work/zip-root/$top/apiset-table.exe"
    file -b "$program" | grep -q '^PE32 executable (console) Intel 80386' ||
      fail "the zip's program is $(file -b "$program")"
    n=${#version_check[@]}
    "${version_check[@]:0:n-2}" "-DPROGRAM=$program" "${version_check[@]:n-2}" ||
      fail "the zip's program does not carry the version"
  fi
else
  echo "no Windows build tree given (APISET_WINDOWS_BUILD_DIR): the zip is not checked"
fi

if ((failures)); then exit 1; fi
if [[ -n "$skip" ]]; then
  echo "SKIP: $skip"
  exit 77
fi
echo "packages: all checks passed"
