#!/usr/bin/env bash
# Unpacks Debian's source package of Boost 1.74, the Boost of the native build, for the Windows
# cross build of Boost.Filesystem. Does nothing when it is already unpacked. Needs a deb-src entry
# and dpkg-dev (scripts/install-deps.sh --all).
#   scripts/fetch-boost-source.sh [DIRECTORY]    default: build-windows/boost-src
# Prints the unpacked source tree's path on the last line.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
destination="${1:-$root/build-windows/boost-src}"
mkdir -p "$destination"
destination="$(cd "$destination" && pwd)"

find_tree() {
  find "$destination" -mindepth 1 -maxdepth 1 -type d -name 'boost1.74-*' -print -quit
}

tree="$(find_tree)"
if [[ -z "$tree" || ! -f "$tree/libs/filesystem/src/operations.cpp" ]]; then
  # A partly unpacked tree from an interrupted run would make dpkg-source refuse to unpack.
  if [[ -n "$tree" ]]; then rm -rf "$tree"; fi
  (cd "$destination" && apt-get source -qq boost1.74 >&2)
  tree="$(find_tree)"
  if [[ -z "$tree" || ! -f "$tree/libs/filesystem/src/operations.cpp" ]]; then
    echo "fetch-boost-source: no Boost.Filesystem sources under $destination" >&2
    exit 1
  fi
fi
echo "$tree"
