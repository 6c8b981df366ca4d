#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite three
# times: the normal build (g++), the AddressSanitizer + UBSan build (clang,
# which also holds the fuzz targets) and the ThreadSanitizer build (clang).
# Last, every fuzz target runs for a short while (FUZZ_SECONDS each, two at
# a time) and any crash fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
jobs="$(nproc)"

echo "== normal build (g++) =="
scripts/build.sh normal
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build (clang) =="
scripts/build.sh sanitize
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== ThreadSanitizer build (clang) =="
scripts/build.sh thread
# OpenSSL and QPDF are not instrumented; tests/tsan.supp says what that hides.
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs"

echo "== fuzz smoke (${FUZZ_SECONDS:-30} s per target) =="
FUZZ_JOBS=2 scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
