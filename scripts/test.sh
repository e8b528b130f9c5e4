#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test, all with
# clang 19 and lld over the system's libstdc++:
#   1. the main build with all unit, scenario and end-to-end tests;
#   2. a build of the core under AddressSanitizer and UndefinedBehaviorSanitizer:
#      its unit tests, and the fuzz targets over their committed corpora.
# At the end (or where it stops) it prints each step's wall time.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc)}
# The build runs no more compiles at once than the memory holds; the tests run
# on every core (the main suite three per core, see below).
BUILD_JOBS=$(scripts/build-jobs.sh "$JOBS")
# CC/CXX set by the caller choose another compiler.
export CC=${CC:-clang-19} CXX=${CXX:-clang++-19}

STEP_NAMES=()
STEP_SECONDS=()
STEP_NAME=""
STEP_START=0
RUN_START=$SECONDS
end_step() {
  if [ -n "$STEP_NAME" ]; then
    STEP_NAMES+=("$STEP_NAME")
    STEP_SECONDS+=($((SECONDS - STEP_START)))
    STEP_NAME=""
  fi
}
step() {
  end_step
  echo; echo "=== $* ==="
  STEP_NAME="$*"
  STEP_START=$SECONDS
}
print_times() {
  local status=$?
  end_step
  echo
  echo "=== wall time per step ==="
  local i
  for i in "${!STEP_NAMES[@]}"; do
    printf '%4dm%02ds  %s\n' $((STEP_SECONDS[i] / 60)) $((STEP_SECONDS[i] % 60)) "${STEP_NAMES[i]}"
  done
  local total=$((SECONDS - RUN_START))
  printf '%4dm%02ds  in all%s\n' $((total / 60)) $((total % 60)) "$([ "$status" -eq 0 ] || echo " (stopped: exit $status)")"
}
trap print_times EXIT

step "install"
scripts/install-deps.sh

# The benchmark programs are not part of the test run: CI leaves them out (a
# third of a minute per program on two cores); a plain build makes them.
BENCH=ON
if [ "${CI:-}" = true ]; then BENCH=OFF; fi

step "configure ($CXX)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BENCH=$BENCH
step "build ($CXX)"
cmake --build build -j "$BUILD_JOBS"
step "tests"
# A test that fails runs once more before the run counts it failed: a few
# end-to-end tests still race under a fully loaded machine (each rerun is in
# the log, and a test that fails twice fails the run).
# Three times as many tests as cores on two: most of a test's time goes to waiting
# (for a host to start, a link to answer, a picture to come), so on two cores
# the step took 341 s with two at once, 245 s with four and, on a busier
# machine, 275 s with four and 220 s with six, for the same CPU time. With
# eight (208 s) a shell test's animation ran late twice over and failed the run.
# On many cores two a core are enough to keep them busy.
TEST_JOBS=$((JOBS * 2 > 6 ? JOBS * 2 : 6))
ctest --test-dir build --output-on-failure -j "$TEST_JOBS" --timeout 300 -LE xvfb --repeat until-pass:2
# The shell's tests on a desktop: an X server of their own (1512 × 982, the
# stand-in Mac's screen), one at a time on it, since each starts or needs the
# absence of the one tray host a display can have. Two such desktops run at
# once. The first takes the longest test (the rodazi panel on each stand-in
# desktop, a minute) and the short X11 ones; the second every other test,
# whatever its name, so none is left out. Split every other test instead
# (ctest's -I start,,2), the panel's share took twice the other's time: on
# two cores the step took 123 s that way and 93 s this way.
FIRST_DESKTOP='^(Desktops/PanelScreenTest|X11.*|AtspiRoleTable|IconFiles)$'
step "tests on a virtual desktop (Xvfb)"
desktop_tests() {  # the tests' choice: -R or -E with FIRST_DESKTOP
  xvfb-run -a -s "-screen 0 1512x982x24" ctest --test-dir build --output-on-failure -j 1 --timeout 300 -L xvfb \
    "$@" --no-tests=error --repeat until-pass:2
}
# Counted however find ends: a file of /tmp that goes while it reads fails it, and would end the run.
x_locks() { { find /tmp -maxdepth 1 -name '.X*-lock' 2>/dev/null || true; } | wc -l; }
locks_before=$(x_locks)
desktop_tests -R "$FIRST_DESKTOP" > build/desktop-tests-1.log 2>&1 &
first_desktop=$!
# xvfb-run takes the first free display number: the second one starts once the first took its number.
for _ in $(seq 100); do
  [ "$(x_locks)" -gt "$locks_before" ] && break
  sleep 0.1
done
desktop_tests -E "$FIRST_DESKTOP" > build/desktop-tests-2.log 2>&1 &
second_desktop=$!
desktop_status=0
wait "$first_desktop" || desktop_status=1
wait "$second_desktop" || desktop_status=1
cat build/desktop-tests-1.log build/desktop-tests-2.log
[ "$desktop_status" -eq 0 ]

# The core, its tests and the fuzz targets only: nothing else runs under the sanitizers here.
step "configure the sanitized core ($CXX, ASan+UBSan, libFuzzer)"
cmake -S . -B build-check -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORN_FUZZ=ON -DVORN_CORE_ONLY=ON
step "build the sanitized core"
cmake --build build-check -j "$BUILD_JOBS"
step "sanitized core tests and fuzz corpora"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-check --output-on-failure -j "$JOBS" --timeout 300

end_step
echo
echo "all tests passed"
