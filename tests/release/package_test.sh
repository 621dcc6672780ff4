#!/usr/bin/env bash
# Makes the Debian packages of the native build (the program, libapiset-dev and
# python3-apiset-table) and, when a Windows build tree is given, the zip of the Windows program,
# and checks what they hold; lintian must find no error and no warning in them. The packages are
# unpacked with dpkg-deb into one scratch root, nothing is installed on the machine: from there the
# program runs, on a machine without the Windows installation it was built to read, the Python
# module is imported and the consumer project (tests/consumer/) is built against the library, and
# the module and the consumer must give the same table of the sample system's module.
#   package_test.sh BUILD WINDOWS_BUILD|"" VERSION SYSTEM_DIRECTORY WINDOWS_DIRECTORY WORK
#                   VERSION_CHECK...
# VERSION_CHECK is the command that checks a Windows program's version resource, less the
# -DPROGRAM=FILE that this script adds in front of its -P.
# Environment: APISET_PACKAGE_PYTHON=OFF when the build has no Python module (so no
# python3-apiset-table), APISET_PACKAGE_SANITIZED=ON when a sanitizer instruments the library,
# which a consumer then cannot link: the consumer and the module are not tried.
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

# The Debian packages.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" >"$work/deb.log" ||
  { cat "$work/deb.log"; exit 1; }
architecture="$(dpkg --print-architecture)"
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
python="${APISET_PACKAGE_PYTHON:-ON}" sanitized="${APISET_PACKAGE_SANITIZED:-OFF}"
web_page="${APISET_PACKAGE_WEB_PAGE:-}"
packages=(apiset-table libapiset-dev)
[[ "$python" == ON ]] && packages+=(python3-apiset-table)
declare -A sections=([apiset-table]=utils [libapiset-dev]=libdevel [python3-apiset-table]=python)
debs=()
contact='^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$'
for package in "${packages[@]}"; do
  deb="$work/deb/${package}_${version}_${architecture}.deb"
  [[ -f "$deb" ]] || { ls -R "$work/deb" >&2; echo "FAIL: no $deb" >&2; exit 1; }
  debs+=("$deb")
  field() { dpkg-deb -f "$deb" "$1"; }
  [[ "$(field Package)" == "$package" ]] || fail "Package: $(field Package)"
  [[ "$(field Version)" == "$version" ]] || fail "$package: Version: $(field Version)"
  [[ "$(field Architecture)" == "$architecture" ]] ||
    fail "$package: Architecture: $(field Architecture)"
  [[ "$(field Section)" == "${sections[$package]}" ]] || fail "$package: Section: $(field Section)"
  [[ "$(field Maintainer)" =~ $contact ]] ||
    fail "$package: Maintainer is no \"Name <address>\": $(field Maintainer)"
  # The Debian changelog's latest entry is this version.
  dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/doc/$package/changelog.gz" | gzip -dc |
    head -1 | grep -qF "apiset-table ($version) " ||
    fail "$package: the changelog is not of $version"
done
# Only the multiarch library is Multi-Arch: same.
[[ "$(dpkg-deb -f "$work/deb/libapiset-dev_${version}_${architecture}.deb" Multi-Arch)" == same ]] ||
  fail "libapiset-dev is not Multi-Arch: same"
# Every tag at every level, pedantic and informational ones too; those that the packages override
# say why in the override file (docs/debian/). A sanitized build, which is built without the
# hardening flags and is no package for other machines, is held to errors and warnings only.
if [[ "$sanitized" == ON ]]; then
  lintian_levels=(--fail-on error,warning)
else
  lintian_levels=(--pedantic --display-info --fail-on error,warning,info,pedantic)
fi
lintian "${lintian_levels[@]}" --tag-display-limit 0 "${debs[@]}" >"$work/lintian.log" 2>&1 ||
  fail "lintian: $(grep -v 'root privileges' "$work/lintian.log")"
if [[ "$sanitized" != ON ]] && grep -v 'root privileges' "$work/lintian.log"; then
  fail "lintian has something to say"
fi

deb="$work/deb/apiset-table_${version}_${architecture}.deb"
field() { dpkg-deb -f "$deb" "$1"; }
[[ "$(field Description)" == *"API set redirection table"* ]] ||
  fail "Description: $(field Description)"
# dpkg-shlibdeps names the shared libraries that the program links, with their versions.
depends="$(field Depends)"
echo "Depends: $depends"
for library in 'libboost-filesystem1\.[0-9]+\.[0-9]+' 'libc6' 'libstdc\+\+6'; do
  grep -qE "(^|, )${library} \(>= [^)]+\)(,|$)" <<<"$depends" || fail "Depends lacks $library"
done

# Regular files only, as paths; directories come and go with the layout. The CMake targets' file
# is the one of the configuration Release, whatever optimized build type packaged it.
python_module="_native$(/usr/bin/python3 -c \
  'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')"
for package in "${packages[@]}"; do
  dpkg-deb -c "$work/deb/${package}_${version}_${architecture}.deb" |
    awk '$1 !~ /^d/ { print $NF }' | sort >"$work/$package-files"
done
# An empty line stands where the page is not packaged.
grep -v '^$' <<FILES | sort >"$work/apiset-table-expected"
./usr/bin/apiset-table
./usr/share/doc/apiset-table/README.md.gz
./usr/share/doc/apiset-table/changelog.gz
./usr/share/doc/apiset-table/copyright
./usr/share/lintian/overrides/apiset-table
./usr/share/man/man1/apiset-table.1.gz
${web_page:+./usr/share/apiset-table/apiset-table.html}
FILES
sort >"$work/libapiset-dev-expected" <<FILES
./usr/include/apiset/comparison.h
./usr/include/apiset/expected.h
./usr/include/apiset/imports.h
./usr/include/apiset/layout.h
./usr/include/apiset/little_endian.h
./usr/include/apiset/module_kind.h
./usr/include/apiset/options.h
./usr/include/apiset/resolver.h
./usr/include/apiset/schema.h
./usr/include/apiset/status.h
./usr/lib/$multiarch/libapiset.a
./usr/lib/$multiarch/cmake/apiset/apiset-config.cmake
./usr/lib/$multiarch/cmake/apiset/apiset-config-version.cmake
./usr/lib/$multiarch/cmake/apiset/apiset-targets.cmake
./usr/lib/$multiarch/cmake/apiset/apiset-targets-release.cmake
./usr/lib/$multiarch/cmake/apiset-table/apiset-table-config.cmake
./usr/lib/$multiarch/cmake/apiset-table/apiset-table-config-version.cmake
./usr/lib/$multiarch/pkgconfig/apiset.pc
./usr/share/doc/libapiset-dev/changelog.gz
./usr/share/doc/libapiset-dev/copyright
FILES
sort >"$work/python3-apiset-table-expected" <<FILES
./usr/lib/python3/dist-packages/apiset_table-$version.dist-info/METADATA
./usr/lib/python3/dist-packages/apiset_table/__init__.py
./usr/lib/python3/dist-packages/apiset_table/__main__.py
./usr/lib/python3/dist-packages/apiset_table/_compare.py
./usr/lib/python3/dist-packages/apiset_table/_imports.py
./usr/lib/python3/dist-packages/apiset_table/_input.py
./usr/lib/python3/dist-packages/apiset_table/$python_module
./usr/lib/python3/dist-packages/apiset_table/_native.pyi
./usr/lib/python3/dist-packages/apiset_table/_records.py
./usr/lib/python3/dist-packages/apiset_table/_records.pyi
./usr/lib/python3/dist-packages/apiset_table/py.typed
./usr/share/doc/python3-apiset-table/changelog.gz
./usr/share/doc/python3-apiset-table/copyright
FILES
for package in "${packages[@]}"; do
  diff -u "$work/$package-expected" "$work/$package-files" || fail "the files of $package differ"
done

root="$work/deb-root"
for package in "${packages[@]}"; do
  dpkg-deb -x "$work/deb/${package}_${version}_${architecture}.deb" "$root"
done

# What dh_strip and the hardening flags leave in an ELF file: no debug information and no .comment
# section; the program and the module also bound at start (BIND_NOW) with read-only relocations.
elf_clean() {
  local file="$1" sections
  sections="$(objdump -h "$file" | awk '$2 ~ /^\./ { print $2 }' | sort -u)"
  if grep -E '^\.(debug_|comment$|note$)' <<<"$sections"; then fail "$file keeps the sections above"; fi
}
elf_clean "$root/usr/bin/apiset-table"
elf_clean "$root/usr/lib/$multiarch/libapiset.a"
elf_files=("$root/usr/bin/apiset-table")
if [[ "$python" == ON ]]; then
  elf_clean "$root/usr/lib/python3/dist-packages/apiset_table/$python_module"
  elf_files+=("$root/usr/lib/python3/dist-packages/apiset_table/$python_module")
fi
[[ "$sanitized" == ON ]] && elf_files=()
for file in "${elf_files[@]}"; do
  # Read whole before grep -q, which would end the pipe early (pipefail).
  dynamic="$(readelf -d "$file")" segments="$(readelf -lW "$file")"
  symbols="$(readelf -W --dyn-syms "$file")"
  grep -qE 'FLAGS.*BIND_NOW' <<<"$dynamic" || fail "$file is not bound at start (bindnow)"
  grep -q 'GNU_RELRO' <<<"$segments" || fail "$file has no read-only relocations (relro)"
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$file has no stack protector"
done
# The installed page names the directories that the packaged program was built with.
page="$work/apiset-table.1"
gzip -dc "$root/usr/share/man/man1/apiset-table.1.gz" >"$page"
for directory in "$system_directory" "$windows_directory"; do
  if [[ -n "$directory" ]]; then
    grep -qF ".Pa \"${directory//\\//}\"" "$page" || fail "the man page does not name $directory"
  fi
done
grep -qE "@[A-Z_]+@" "$page" && fail "the man page holds a setting left unsubstituted"

# The consumer project built against the packaged library through CMake and through pkg-config,
# and the packaged module with Debian's default Python 3: the same table of the sample module.
if [[ "$sanitized" != ON ]]; then
  sample="$work/sample"
  "$build/support/make-sample-system" "$sample" >/dev/null
  module="$sample/Windows/System32/apisetschema.dll"
  consumer="$(cd "$(dirname "$0")/../consumer" && pwd)"
  cmake -S "$consumer" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$root/usr" \
    >"$work/consumer.log" 2>&1 && cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1 ||
    { cat "$work/consumer.log"; fail "the consumer does not build against the packaged library"; }
  pc_flags="$(PKG_CONFIG_SYSROOT_DIR="$root" \
    PKG_CONFIG_LIBDIR="$root/usr/lib/$multiarch/pkgconfig" pkg-config --cflags --libs apiset)" || fail "pkg-config does not find the packaged apiset.pc"
  read -r -a pc_flags <<<"$pc_flags"
  c++ -std=c++17 -o "$work/print-table-pkg-config" "$consumer/print_table.cpp" "${pc_flags[@]}" ||
    fail "the consumer does not build through the packaged apiset.pc"
  "$work/consumer/print-table" "$module" >"$work/consumer-table" ||
    fail "the consumer ended with status $?"
  [[ -s "$work/consumer-table" ]] || fail "the consumer gave an empty table"
  "$work/print-table-pkg-config" "$module" | cmp -s - "$work/consumer-table" ||
    fail "the consumers built through CMake and pkg-config give different tables"
  # The library brings no debug information into a consumer that asks for none.
  if objdump -h "$work/consumer/print-table" | grep -F ' .debug_'; then
    fail "the consumer carries the library's debug information"
  fi
  if [[ "$python" == ON ]]; then
    dist="$root/usr/lib/python3/dist-packages"
    PYTHONPATH="$dist" PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 - "$module" "$dist" \
      >"$work/python-table" <<'PYTHON' || fail "the packaged Python module does not read the sample"
import importlib.metadata, os, sys
import apiset_table
assert apiset_table.__file__.startswith(sys.argv[2] + os.sep), apiset_table.__file__
assert importlib.metadata.version("apiset-table") == apiset_table.__version__
for name, host in apiset_table.read_table(sys.argv[1]):
    line = name + " => " + host + "\n"
    sys.stdout.buffer.write(line.replace("\n", "\r\n").encode("latin-1"))
PYTHON
    cmp -s "$work/python-table" "$work/consumer-table" ||
      fail "the packaged module and the consumer give different tables"
  fi
fi

# The Python package installed and purged by dpkg, where the machine allows it without changing
# itself.
if [[ "$python" == ON ]]; then
  status=0
  bash "$(dirname "$0")/install_in_overlay.sh" \
    "$work/deb/python3-apiset-table_${version}_${architecture}.deb" "$version" "$work/overlay" ||
    status=$?
  if ((status == 77)); then
    echo "python3-apiset-table is not installed: no mount namespace with overlays here"
  elif ((status != 0)); then
    fail "python3-apiset-table does not install and purge clean"
  fi
fi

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
    zip_page=()
    grep -q '^APISET_WEB_PAGE:FILEPATH=.' "$windows_build/CMakeCache.txt" &&
      zip_page=("$top/apiset-table.html")
    printf '%s\n' "$top/LICENSE.txt" "$top/README.txt" "$top/apiset-table.exe" "${zip_page[@]}" |
      sort >"$work/zip-expected"
    diff -u "$work/zip-expected" "$work/zip-files" || fail "the zip's files differ"
    mkdir -p "$work/zip-root"
    (cd "$work/zip-root" && cmake -E tar xf "$zip")
    # Texts for Windows' editors: every line ends in CR LF; the README is of this version.
    for text in README.txt LICENSE.txt; do
      file="$work/zip-root/$top/$text"
      if [[ "$(tr -cd '\n' <"$file" | wc -c)" != "$(grep -c $'\r$' "$file")" ]] ||
        [[ "$(tail -c 2 "$file" | od -An -c | tr -d ' ')" != '\r\n' ]]; then
        fail "$text in the zip has lines that do not end in CR LF"
      fi
    done
    grep -qF "apiset-table $version for Windows" "$work/zip-root/$top/README.txt" ||
      fail "the zip's README.txt is not of version $version"
    # Each heading's underline is as long as its heading.
    tr -d '\r' <"$work/zip-root/$top/README.txt" | awk '
      /^(=+|-+)$/ && NR > 1 && length($0) != length(last) { print "under: " last; bad = 1 }
      { last = $0 } END { exit bad }' || fail "a heading of the zip's README.txt is underlined amiss"
    if grep -E '@[A-Z_]+@' "$work/zip-root/$top/README.txt"; then
      fail "the zip's README.txt holds a setting left unsubstituted"
    fi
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
