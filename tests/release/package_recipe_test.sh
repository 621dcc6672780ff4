#!/usr/bin/env bash
# The README's package recipe (the shell block of "Packages" that ends in apt-get install), run
# as it is written, line by line, in a copy of the source: all but its install-deps.sh and
# apt-get install lines, which would change the machine. The program's package that it makes
# must hold the page, the very page that the recipe built; then package_test.sh checks its
# packages as it checks the build tree's.
#   package_recipe_test.sh SOURCE WORK VERSION VERSION_CHECK...
# VERSION_CHECK as package_test.sh takes it.
set -euo pipefail
source="$1" work="$2" version="$3"
shift 3

rm -rf "$work"
mkdir -p "$work/src"
tar -C "$source" --anchored --exclude='./build*' --exclude=./.git --exclude=./out \
  --exclude=./dist -cf - . | tar -C "$work/src" -xf -

# The block that holds the recipe's cpack line, its comments removed.
awk '/^```sh$/ { block = ""; inside = 1; next }
     inside && /^```$/ { inside = 0; if (block ~ /\ncpack --config build\/CPackConfig.cmake/) print block; next }
     inside { block = block "\n" $0 }' "$source/README.md" | sed -e '/^$/d' -e 's/[[:space:]]*#.*$//' \
  >"$work/recipe"
if [[ "$(grep -c '^apt-get install ' "$work/recipe")" != 1 ]] ||
  ! grep -q '^bash scripts/install-deps.sh$' "$work/recipe"; then
  echo "FAIL: no package recipe in the README:" >&2
  cat "$work/recipe" >&2
  exit 1
fi
grep -v -e '^bash scripts/install-deps.sh$' -e '^apt-get install ' "$work/recipe" >"$work/steps"
# The machine is shared; the recipe's builds take four jobs unless told otherwise.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-4}"
while IFS= read -r step; do
  echo "+ $step"
  (cd "$work/src" && bash -euo pipefail -c "$step") >"$work/step.log" 2>&1 ||
    { tail -n 40 "$work/step.log"; echo "FAIL: the README's step failed: $step" >&2; exit 1; }
done <"$work/steps"

deb="$work/src/build/packages/apiset-table_${version}_$(dpkg --print-architecture).deb"
[[ -f "$deb" ]] || { echo "FAIL: the recipe made no $deb" >&2; exit 1; }
# Read whole before grep -q, which would end the pipe early (pipefail).
listing="$(dpkg-deb -c "$deb")"
grep -q ' \./usr/share/apiset-table/apiset-table\.html$' <<<"$listing" ||
  { echo "FAIL: $deb holds no /usr/share/apiset-table/apiset-table.html" >&2; exit 1; }
page="$work/src/build-web/web/apiset-table.html"
# The page as the package holds it, byte for byte the one built.
if ! dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/apiset-table/apiset-table.html |
  cmp -s - "$page"; then
  echo "FAIL: $deb does not hold the page that the recipe built" >&2
  exit 1
fi
echo "the recipe's package holds the page"

# The directories that the recipe's build reads, its configure's defaults.
setting() { sed -n "s/^$1:[A-Z]*=//p" "$work/src/build/CMakeCache.txt"; }
system_directory="$(setting APISET_SYSTEM_DIRECTORY)"
windows_directory="$(setting APISET_WINDOWS_DIRECTORY)"
APISET_PACKAGE_WEB_PAGE="$page" bash "$(dirname "$0")/package_test.sh" "$work/src/build" "" \
  "$version" "$system_directory" "$windows_directory" "$work/packages" "$@"
