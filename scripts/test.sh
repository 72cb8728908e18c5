#!/usr/bin/env bash
# The test command: installs dependencies, builds with warnings as errors and runs every test,
# then builds a second tree with AddressSanitizer + UndefinedBehaviorSanitizer and runs them again.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

scripts/install-deps.sh

echo "== format"
scripts/check-format.sh

echo "== build (warnings are errors)"
cmake -S . -B build -DCORVANE_WERROR=ON
cmake --build build -j"$jobs"
echo "== tests"
(cd build && ctest --output-on-failure -j"$jobs")

echo "== build with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCORVANE_WERROR=ON -DCORVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build build-asan -j"$jobs"
echo "== tests under sanitizers"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:${LSAN_OPTIONS:-}
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}
(cd build-asan && ctest --output-on-failure -j"$jobs")
echo "== all tests passed"
