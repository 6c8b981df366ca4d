#!/usr/bin/env bash
# Builds the Debian package ovlix_VERSION_ARCH.deb (library, header, CMake
# package, pkg-config file and the ovlix command) in a tree of its own,
# build-package/, configured for /usr and without the tests, and prints its
# path. Install it with `apt install ./build-package/ovlix_*.deb`.
# Needs what scripts/install-deps.sh installs (dpkg-shlibdeps comes with
# build-essential's dpkg-dev).
set -euo pipefail
cd "$(dirname "$0")/.."

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DOVLIX_TESTS=OFF -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc "${launcher[@]}" >/dev/null
cmake --build build-package
rm -f build-package/ovlix_*.deb
(cd build-package && cpack -G DEB >cpack.log 2>&1) || { cat build-package/cpack.log >&2; exit 1; }
ls build-package/ovlix_*.deb
