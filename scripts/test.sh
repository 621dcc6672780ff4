#!/usr/bin/env bash
# Installs everything, builds every program and runs every test; ends with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --all
jobs=$(nproc)
bash scripts/test-sanitizers.sh
bash scripts/build-windows.sh
cmake --preset native -DAPISET_WINDOWS_PROGRAM="$PWD/build-windows/apiset-table.exe" \
  -DAPISET_WINDOWS_BUILD_DIR="$PWD/build-windows"
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure
