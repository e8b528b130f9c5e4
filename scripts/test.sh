#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test:
#   1. the main build (g++) with all unit, scenario and end-to-end tests;
#   2. a clang build of the core under AddressSanitizer and UndefinedBehaviorSanitizer:
#      its unit tests, and the fuzz targets over their committed corpora.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc)}
# The build runs no more compiles at once than the memory holds; the tests run on every core.
BUILD_JOBS=$(scripts/build-jobs.sh "$JOBS")

scripts/install-deps.sh

step() { echo; echo "=== $* ==="; }

# The benchmark programs are not part of the test run: CI leaves them out (a
# third of a minute per program on two cores); a plain build makes them.
BENCH=ON
if [ "${CI:-}" = true ]; then BENCH=OFF; fi

step "build (g++)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BENCH=$BENCH
cmake --build build -j "$BUILD_JOBS"
step "tests"
ctest --test-dir build --output-on-failure -j "$JOBS" --timeout 300 -LE xvfb
# The shell's tests on a desktop: an X server of their own (1512 × 982, the
# stand-in Mac's screen), one at a time, since each starts or needs the
# absence of the one tray host a display can have.
step "tests on a virtual desktop (Xvfb)"
xvfb-run -a -s "-screen 0 1512x982x24" ctest --test-dir build --output-on-failure -j 1 --timeout 300 -L xvfb --no-tests=error

step "core tests under ASan+UBSan, and the fuzz targets over their corpora (clang, libFuzzer)"
CC=clang CXX=clang++ cmake -S . -B build-check -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORN_FUZZ=ON -DVORN_CORE_ONLY=ON
cmake --build build-check -j "$BUILD_JOBS"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-check --output-on-failure -j "$JOBS" --timeout 300

echo
echo "all tests passed"
