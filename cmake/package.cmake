# cpack -G DEB (run in the build tree): one package, ovlix_VERSION_ARCH.deb,
# holding everything `cmake --install` lays out. scripts/package.sh builds it
# from a tree of its own.
set(CPACK_PACKAGE_NAME ovlix)
set(CPACK_PACKAGE_VENDOR "Ovlix maintainers")
set(OVLIX_PACKAGE_MAINTAINER "Ovlix maintainers <maintainers@ovlix.example>" CACHE STRING
  "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${OVLIX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PDF digital signatures (PAdES, PKCS#7): library and command")
set(CPACK_PACKAGE_DESCRIPTION "libovlix signs PDF files with PAdES or PKCS#7 \
signatures, visible or invisible, as incremental updates, with timestamps and \
long-term validation data. The package holds the shared library with its C \
header, CMake package and pkg-config file, and the ovlix command.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# The libraries it links (QPDF, libpng, libjpeg, the C and C++ runtimes)
# come from dpkg-shlibdeps; OpenSSL and zlib are linked in. What it runs:
# curl, for timestamps, OCSP and CRLs. Text is drawn with PDF's standard
# fonts, which need no font files.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "curl")
# A shlibs file and the ldconfig trigger, for the SONAME libovlix.so.1.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

include(CPack)
