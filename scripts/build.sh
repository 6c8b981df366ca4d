#!/usr/bin/env bash
# Configures and builds one tree. Usage: scripts/build.sh [normal|sanitize]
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
    # (Anchored: "clang++" itself contains "g++".)
    if grep -qE '^CMAKE_CXX_COMPILER:[A-Z]+=(.*/)?g\+\+(-[0-9]+)?$' build-asan/CMakeCache.txt 2>/dev/null; then
      rm -rf build-asan  # made by g++ earlier
    fi
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOVLIX_SANITIZE=ON \
      -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 >/dev/null
    cmake --build build-asan ;;
  *) echo "usage: $0 [normal|sanitize]" >&2; exit 2 ;;
esac
