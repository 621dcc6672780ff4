#!/usr/bin/env bash
# Installs what building and testing need, from Debian's packages. Run as root; safe to repeat, and
# when every package is present already it changes nothing and asks no mirror.
#   scripts/install-deps.sh --program        the native program's build alone (scripts/sample.sh)
#   scripts/install-deps.sh                  native build and tests, the module, the page, packages
#   scripts/install-deps.sh --all            also the Windows cross build, Wine and the sanitizer builds
#   scripts/install-deps.sh --print-deb-src  print the deb-src entries that --all would write
set -euo pipefail

# What a configure with APISET_BUILD_TESTS and APISET_BUILD_PYTHON off needs, and the program's
# build: no test framework, no Python, no browser.
program=(cmake ninja-build g++ libboost-filesystem-dev libboost-system-dev)
native=("${program[@]}" libgtest-dev
  libbenchmark-dev time mandoc man-db dpkg-dev file gnuplot-nox pkg-config
  python3-dev python3-pytest lintian python3-pefile hyperfine
  emscripten node-acorn chromium chromium-driver python3-selenium python3-pil
  python3-venv python3-build python3-setuptools python3-wheel python3-mypy)
extra=(clang-14 libclang-rt-14-dev g++-mingw-w64-i686 gcc-mingw-w64-x86-64 wine wine32 wine64)

# Where apt reads its sources and keeps its indexes (APT_CONFIG may move them).
eval "$(apt-config shell sourcelist Dir::Etc::sourcelist/f sourceparts Dir::Etc::sourceparts/d \
  lists Dir::State::lists/d)"
sourceparts="${sourceparts%/}"
own_sources="$sourceparts/apiset-table-src.sources"
own_list="$sourceparts/apiset-table-src.list"

# The files apt reads, without the ones this script writes.
source_files() {
  local file
  for file in "$sourcelist" "$sourceparts"/*.list "$sourceparts"/*.sources; do
    [[ -f "$file" && "$file" != "$own_sources" && "$file" != "$own_list" ]] && echo "$file"
  done
  return 0
}

# deb822 stanzas (*.sources) of type deb, as deb-src stanzas with the same URIs, suites, components
# and keyring; a Signed-By that holds the key itself keeps its continuation lines.
deb822_src() {
  awk 'BEGIN { RS = ""; FS = "\n" }
    {
      deb = 0; enabled = 1; out = ""; keep = 0
      for (i = 1; i <= NF; i++) {
        line = $i
        if (line ~ /^#/) continue
        if (line ~ /^[ \t]/) { if (keep) out = out "\n" line; continue }
        key = tolower(substr(line, 1, index(line, ":") - 1))
        value = substr(line, index(line, ":") + 1)
        keep = 0
        if (key == "types") { deb = (" " value " ") ~ /[ \t]deb[ \t]/ }
        else if (key == "enabled") { enabled = value !~ /^[ \t]*no[ \t]*$/ }
        else if (key == "uris" || key == "suites" || key == "components" ||
                 key == "signed-by" || key == "trusted") {
          out = out "\n" line; keep = 1
        }
      }
      if (deb && enabled) printf "%sTypes: deb-src%s\n", (n++ ? "\n" : ""), out
    }' "$@"
}

# One-line entries: each "deb" line again as "deb-src", its options and fields unchanged.
one_line_src() {
  sed -n 's/^[[:space:]]*deb[[:space:]]\+/deb-src /p' "$@"
}

derive_src() {
  local files=() file
  while IFS= read -r file; do files+=("$file"); done < <(source_files)
  local stanzas=() lines=()
  for file in "${files[@]}"; do
    case "$file" in *.sources) stanzas+=("$file") ;; *) lines+=("$file") ;; esac
  done
  if ((${#stanzas[@]})); then deb822_src "${stanzas[@]}" >"$1"; else : >"$1"; fi
  if ((${#lines[@]})); then one_line_src "${lines[@]}" >"$2"; else : >"$2"; fi
}

# Puts NEW at PATH, or removes PATH when NEW is empty; says whether anything changed.
replace_file() {
  local new="$1" path="$2"
  if [[ -s "$new" ]]; then
    if [[ -f "$path" ]] && cmp -s "$new" "$path"; then return 1; fi
    cp "$new" "$path" && chmod 644 "$path"
  else
    [[ -e "$path" ]] || return 1
    rm -f "$path"
  fi
}

# The deb-src entries to write: none when the machine has deb-src entries of its own.
plan_src() {
  local files
  mapfile -t files < <(source_files)
  if ((${#files[@]})) && grep -qsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' "${files[@]}"
  then
    : >"$1" && : >"$2"
  else
    derive_src "$1" "$2"
  fi
}

if [[ "${1:-}" == "--print-deb-src" ]]; then
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  plan_src "$work/sources" "$work/list"
  if [[ -s "$work/sources" ]]; then echo "# $own_sources" && cat "$work/sources"; fi
  if [[ -s "$work/list" ]]; then echo "# $own_list" && cat "$work/list"; fi
  if [[ ! -s "$work/sources" && ! -s "$work/list" ]]; then echo "# none: the machine has its own"; fi
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
if [[ "${1:-}" == "--program" ]]; then packages=("${program[@]}"); else packages=("${native[@]}"); fi
update=0
if [[ "${1:-}" == "--all" ]]; then
  packages+=("${extra[@]}")
  # wine32 is an i386 package.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    update=1
  fi
  # The Windows build compiles Boost.Filesystem from Debian's source package, which needs a deb-src
  # entry: the machine's own, or one derived from its deb entries, so any mirror it uses will do.
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  plan_src "$work/sources" "$work/list"
  if replace_file "$work/sources" "$own_sources"; then update=1; fi
  if replace_file "$work/list" "$own_list"; then update=1; fi
  if ! compgen -G "${lists%/}/*_Sources*" >/dev/null; then update=1; fi
fi

# Installed packages, as dpkg knows them; a name installed for two architectures is listed twice.
declare -A installed=()
while read -r name state; do
  if [[ "$state" == ii ]]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for package in "${packages[@]}"; do
  [[ -n "${installed[$package]:-}" ]] || missing+=("$package")
done

if ((update || ${#missing[@]})); then apt-get update -qq; fi
if ((${#missing[@]})); then
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
