#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, checks the layout, and
# builds the C program in consumer/ outside the tree against that prefix
# twice: through find_package(ovlix) and through pkg-config. Each build, and
# the installed ovlix command, signs the sample; pdfsig judges the results.
#
# Last, the build step that generates sources (the only one whose order
# matters) runs as a project that adds Ovlix as a subproject usually gets
# it: the Unix Makefiles generator at -j2, whose order of independent steps
# differs from Ninja's. The rest of the library is the same C++ either way
# and is left out: compiling it again would take most of the test run.
#
#   install_test.sh BUILD_DIR VERSION LIBDIR      (environment: OVLIX_TEST_PKI,
#                                                   CC, CXX, CMAKE_GENERATOR,
#                                                   OVLIX_COMPILER_LAUNCHER)
set -euo pipefail
build=$1 version=$2 libdir=$3
here=$(cd "$(dirname "$0")" && pwd)
sample="$here/../../samples/sample.pdf"
pfx="$OVLIX_TEST_PKI/leaf-modern.p12"
major=${version%%.*}
work=$(realpath "$(mktemp -d)")
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
fail() { echo "FAIL: $*"; exit 1; }
# Nothing of the build tree may leak into what the consumers find.
unset LD_LIBRARY_PATH PKG_CONFIG_LIBDIR CMAKE_PREFIX_PATH

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || fail "install: $(cat "$work/install.log")"

# The layout.
for file in bin/ovlix include/ovlix.h "$libdir/libovlix.so.$version" "$libdir/cmake/ovlix/ovlixConfig.cmake" \
            "$libdir/cmake/ovlix/ovlixConfigVersion.cmake" "$libdir/pkgconfig/ovlix.pc"; do
  [[ -f $prefix/$file ]] || fail "$file not installed"
done
[[ $(readlink "$prefix/$libdir/libovlix.so.$major") = "libovlix.so.$version" ]] || fail "libovlix.so.$major link"
[[ $(readlink "$prefix/$libdir/libovlix.so") = "libovlix.so.$major" ]] || fail "libovlix.so link"
soname=$(readelf -d "$prefix/$libdir/libovlix.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[[ $soname = "libovlix.so.$major" ]] || fail "SONAME is '$soname'"

# The file the loader picks for PROGRAM's libovlix.so.MAJOR.
loaded_library() {
  local path
  path=$(ldd "$1" | awk '$1 == "libovlix.so.'"$major"'" {print $3}')
  [[ -n $path ]] && realpath "$path"
}

# Signs the sample with PROGRAM (which must load the installed library) and
# has pdfsig check the result.
check_signer() {
  local name=$1 program=$2
  local loaded
  loaded=$(loaded_library "$program")
  [[ $loaded = "$prefix/$libdir/libovlix.so.$version" ]] || fail "$name loads '$loaded'"
  "$program" "$sample" "$pfx" test-pass "$work/$name.pdf" >"$work/$name.out" 2>&1 \
    || fail "$name: $(cat "$work/$name.out")"
  [[ $(head -1 "$work/$name.out") = "ovlix $version" ]] || fail "$name printed $(head -1 "$work/$name.out")"
  pdfsig -nocert "$work/$name.pdf" >"$work/$name.pdfsig" 2>&1 || true
  grep -q "Signature is Valid." "$work/$name.pdfsig" && grep -q "Total document signed" "$work/$name.pdfsig" \
    || fail "$name: pdfsig says: $(cat "$work/$name.pdfsig")"
  echo "ok: $name"
}

# The consumer through find_package(ovlix), which must come from the prefix.
configure_consumer() {
  cmake -S "$here/consumer" -B "$1" ${CMAKE_GENERATOR:+-G "$CMAKE_GENERATOR"} \
    -DCMAKE_C_COMPILER="${CC:-cc}" -DCMAKE_PREFIX_PATH="$prefix" -DOVLIX_WANTED_VERSION="$2"
}
configure_consumer "$work/by-cmake" "$major.0" >"$work/by-cmake.log" 2>&1 \
  || fail "configuring the consumer: $(cat "$work/by-cmake.log")"
grep -qx "ovlix_DIR:PATH=$prefix/$libdir/cmake/ovlix" "$work/by-cmake/CMakeCache.txt" \
  || fail "find_package found $(grep ovlix_DIR "$work/by-cmake/CMakeCache.txt")"
cmake --build "$work/by-cmake" >>"$work/by-cmake.log" 2>&1 || fail "building the consumer: $(cat "$work/by-cmake.log")"
check_signer find_package "$work/by-cmake/sign_file"
# The next major version would break the interface: not acceptable.
if configure_consumer "$work/next-major" "$((major + 1)).0" >"$work/next-major.log" 2>&1; then
  fail "find_package(ovlix $((major + 1)).0) accepted $version"
fi

# The consumer through pkg-config.
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
[[ $(pkg-config --modversion ovlix) = "$version" ]] || fail "pkg-config --modversion: $(pkg-config --modversion ovlix)"
mkdir "$work/by-pkg-config"
# shellcheck disable=SC2046  # the flags are words
"${CC:-cc}" -std=c99 -Wall -Wextra -pedantic -Werror $(pkg-config --cflags ovlix) "$here/consumer/sign_file.c" \
  $(pkg-config --libs ovlix) -Wl,-rpath,"$(pkg-config --variable=libdir ovlix)" \
  -o "$work/by-pkg-config/sign_file" || fail "building with pkg-config's flags"
check_signer pkg-config "$work/by-pkg-config/sign_file"

# The installed command finds the installed library.
loaded=$(loaded_library "$prefix/bin/ovlix")
[[ $loaded = "$prefix/$libdir/libovlix.so.$version" ]] || fail "bin/ovlix loads '$loaded'"
[[ $("$prefix/bin/ovlix" version) = "$version" ]] || fail "bin/ovlix version"
"$prefix/bin/ovlix" sign "$sample" "$pfx" '{"password":"test-pass"}' -o "$work/cli.pdf"
pdfsig -nocert "$work/cli.pdf" 2>&1 | grep -q "Signature is Valid." || fail "bin/ovlix sign"
echo "ok: bin/ovlix"

# The library with the Makefiles generator, two jobs at a time.
source=$(cd "$here/../.." && pwd)
cmake -S "$source" -B "$work/make-tree" -G "Unix Makefiles" -DOVLIX_TESTS=OFF \
  -DCMAKE_C_COMPILER="${CC:-cc}" -DCMAKE_CXX_COMPILER="${CXX:-c++}" \
  ${OVLIX_COMPILER_LAUNCHER:+-DCMAKE_C_COMPILER_LAUNCHER="$OVLIX_COMPILER_LAUNCHER"} \
  ${OVLIX_COMPILER_LAUNCHER:+-DCMAKE_CXX_COMPILER_LAUNCHER="$OVLIX_COMPILER_LAUNCHER"} \
  >"$work/make-tree.log" 2>&1 || fail "configuring with Unix Makefiles: $(cat "$work/make-tree.log")"
cmake --build "$work/make-tree" -j2 --target ovlix_embedded >>"$work/make-tree.log" 2>&1 \
  || fail "building with Unix Makefiles -j2: $(tail -40 "$work/make-tree.log")"
for picture in logo check_mark; do
  for kind in png encoded; do
    [[ -s $work/make-tree/embedded/${picture}_$kind.cpp ]] || fail "the Makefiles build made no ${picture}_$kind.cpp"
  done
done
echo "ok: Unix Makefiles -j2"
