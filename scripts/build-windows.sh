#!/usr/bin/env bash
# Builds the 32-bit Windows program (build-windows/apiset-table.exe) with mingw-w64, Boost.Filesystem
# compiled from Debian's source package. Needs scripts/install-deps.sh --all. Prints the program's
# path on the last line.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/fetch-boost-source.sh "$root/build-windows/boost-src" >/dev/null
cmake --preset windows-i686 >/dev/null
cmake --build build-windows
echo "$root/build-windows/apiset-table.exe"
