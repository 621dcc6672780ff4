#!/usr/bin/env bash
# Builds the unit tests, the end-to-end tests and the fuzz targets with clang under AddressSanitizer
# and UndefinedBehaviorSanitizer in build-asan, and runs them all through CTest: the test suites,
# then each fuzz target for APISET_FUZZ_SECONDS (default 60) from its seed corpus, and the schema
# image target once over each seed of real size (up to 2 MB, a few seconds). Any sanitizer
# report, leak or fuzzer finding fails the run. Needs scripts/install-deps.sh --all.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake --preset asan -DAPISET_FUZZ_SECONDS="${APISET_FUZZ_SECONDS:-60}" >/dev/null
cmake --build build-asan -j "$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The fuzz targets run side by side with the test suites, one core each.
ctest --test-dir build-asan -j "$jobs" --output-on-failure

