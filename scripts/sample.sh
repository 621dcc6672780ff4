#!/usr/bin/env bash
# Builds the program to look at a sample Windows system directory made by the project's fixture
# writer, and runs it on it.
set -euo pipefail
cd "$(dirname "$0")/.."
# The program's build needs alone: no tests, and no Python module unless a later configure of
# build-sample asks for it (the README's Python example does).
bash scripts/install-deps.sh --program
root="$PWD/build-sample/sample"
options=(-DAPISET_BUILD_TESTS=OFF)
[[ -f build-sample/CMakeCache.txt ]] || options+=(-DAPISET_BUILD_PYTHON=OFF)
cmake -S . -B build-sample -G Ninja "${options[@]}" \
  -DAPISET_SYSTEM_DIRECTORY="$root/Windows/System32" -DAPISET_WINDOWS_DIRECTORY="$root/Windows" \
  >/dev/null
cmake --build build-sample --target apiset-table make-sample-system >/dev/null
build-sample/support/make-sample-system "$root" >/dev/null
status=0
build-sample/apiset-table || status=$?
echo "exit status: $status" >&2
exit "$status"
