#!/usr/bin/env bash
# Builds the unit tests, the end-to-end tests and the fuzz targets with clang under AddressSanitizer
# and UndefinedBehaviorSanitizer in build-asan, and runs them all through CTest: the test suites,
# then each fuzz target for APISET_FUZZ_SECONDS (default 60) from its seed corpus, and the schema
# image target once over each seed of real size (up to 2 MB, a few seconds). Then the unit tests
# that decode on several threads (inParts itself, and tables of 65,536 entries or more) and the
# large table target's seeds run under ThreadSanitizer in build-tsan. Any sanitizer report, leak, data race or fuzzer finding fails the
# run. Needs scripts/install-deps.sh --all.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake --preset asan -DAPISET_FUZZ_SECONDS="${APISET_FUZZ_SECONDS:-60}" >/dev/null
cmake --build build-asan -j "$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The fuzz targets run side by side with the test suites, one core each.
ctest --test-dir build-asan -j "$jobs" --output-on-failure

# The unit tests that decode on threads, and every seed of the large table target once. Not the
# end-to-end tests: the program replaces operator new for its large blocks, which ThreadSanitizer's
# runtime defines too, so they stay with the asan tree.
cmake --preset tsan >/dev/null
cmake --build build-tsan -j "$jobs" --target apiset_unit_tests large_table_fuzzer
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
ctest --test-dir build-tsan -j "$jobs" --output-on-failure \
  -R '^((InParts|NamespaceDecodingOfManyEntries|NameIdentityOfManyNames)\.|large_table_fuzzer_seeds$)'
