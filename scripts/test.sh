#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite three
# times: the normal build (g++), the AddressSanitizer + UBSan build (clang,
# which also holds the fuzz targets) and the ThreadSanitizer build (clang).
# Last, every fuzz target runs for a short while (FUZZ_SECONDS each, two at
# a time) and any crash, leak, hang or memory blow-up fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each step's time is printed after it, so that a run's log tells where the
# time goes (README, "Running the tests").
step_started=$SECONDS
step_done() {
  echo "== $1 took $((SECONDS - step_started)) s (run so far: ${SECONDS} s)"
  step_started=$SECONDS
}

scripts/install-deps.sh
step_done "installing what is missing"
jobs="$(nproc)"
# No single test takes more than a few minutes even in the sanitizer trees;
# one that hangs fails with its name instead of stalling the whole run.
timeout=900

echo "== normal build (g++) =="
scripts/build.sh normal
step_done "normal build"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout "$timeout"
step_done "normal tests"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build (clang) =="
scripts/build.sh sanitize
step_done "sanitizer build"
LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp \
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout "$timeout"
step_done "sanitizer tests"

echo "== ThreadSanitizer build (clang) =="
scripts/build.sh thread
step_done "thread sanitizer build"
# OpenSSL and QPDF are not instrumented (races inside them go unseen); the
# suite runs clean without suppressions.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout "$timeout"
step_done "thread sanitizer tests"

# 20 s per target keeps the whole run well under 20 minutes; each target
# starts from its seeds, so even this short run reaches the deep paths.
echo "== fuzz smoke (${FUZZ_SECONDS:-20} s per target) =="
FUZZ_JOBS=2 scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
step_done "fuzz smoke"
