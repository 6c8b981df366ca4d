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
    # g++ here: QPDF 11.3's headers do not compile with clang in C++20 mode
    # against libstdc++ 12 (a defaulted virtual destructor over a vector of
    # an incomplete type), so the library cannot yet be built by clang.
    rm -f build-asan/CMakeCache.txt
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOVLIX_SANITIZE=ON \
      -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc >/dev/null
    cmake --build build-asan ;;
  *) echo "usage: $0 [normal|sanitize]" >&2; exit 2 ;;
esac
