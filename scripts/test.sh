#!/usr/bin/env bash
# Installs everything, builds every program and runs every test; ends with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --all
jobs=$(nproc)
bash scripts/test-sanitizers.sh
# The page (preset web): in the Windows zip, in the program's package, and tested in Chromium.
page="$PWD/build-web/web/apiset-table.html"
cmake --preset web >/dev/null
cmake --build --preset web -j "$jobs" >/dev/null
bash scripts/build-windows.sh
cmake build-windows -DAPISET_WEB_PAGE="$page" >/dev/null
cmake --preset native -DAPISET_WINDOWS_PROGRAM="$PWD/build-windows/apiset-table.exe" \
  -DAPISET_WINDOWS_BUILD_DIR="$PWD/build-windows" -DAPISET_WEB_PAGE="$page"
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure
