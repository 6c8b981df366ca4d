#!/usr/bin/env bash
# Configures and builds one tree. Usage: scripts/build.sh [normal|sanitize|thread]
set -euo pipefail
cd "$(dirname "$0")/.."

kind="${1:-normal}"
case "$kind" in
  normal)
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc >/dev/null
    cmake --build build ;;
  sanitize)
    # The sanitizer tree is also the clang build, so both compilers stay green.
    # (Matching the compiler's file name: "clang++" also contains "g++".)
    if grep -qE '^CMAKE_CXX_COMPILER:[A-Z]+=(.*/)?g\+\+(-[0-9]+)?$' build-asan/CMakeCache.txt 2>/dev/null; then
      rm -rf build-asan  # made by g++ earlier
    fi
    # It also carries the coverage instrumentation of the fuzz targets, so
    # that they come from this tree rather than a third build.
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOVLIX_SANITIZE=ON -DOVLIX_FUZZ=ON \
      -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 >/dev/null
    cmake --build build-asan ;;
  thread)
    # Light debug information: race reports need file and line, nothing more.
    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVLIX_TSAN=ON \
      "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" \
      -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 >/dev/null
    cmake --build build-tsan ;;
  *) echo "usage: $0 [normal|sanitize|thread]" >&2; exit 2 ;;
esac
