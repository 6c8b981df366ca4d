# cpack -G DEB (run in the build tree): one package, ovlix_VERSION_ARCH.deb,
# holding everything `cmake --install` lays out. scripts/package.sh builds it
# from a tree of its own.
set(CPACK_PACKAGE_NAME ovlix)
set(CPACK_PACKAGE_VENDOR "Ovlix maintainers")
set(OVLIX_PACKAGE_MAINTAINER "Ovlix maintainers <maintainers@ovlix.example>" CACHE STRING
  "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${OVLIX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PDF digital signatures (PAdES, PKCS#7): library and command")
# Debian's long description (after the summary): lines of at most 80 columns.
string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "libovlix signs PDF files with PAdES or PKCS#7 signatures, visible or"
  "invisible, as incremental updates, with timestamps and long-term validation"
  "data. This package holds the shared library with its C header, CMake package"
  "(find_package(ovlix), target ovlix::ovlix) and pkg-config file (ovlix), and"
  "the ovlix command.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# The shared libraries it loads come from dpkg-shlibdeps (QPDF, HarfBuzz,
# fontconfig, FreeType and the C and C++ runtimes; OpenSSL and zlib are
# linked in). What it runs or reads: curl, for timestamps, OCSP and CRLs;
# the default font for text outside WinAnsiEncoding; fonts for other
# scripts (CJK, Arabic, Hebrew) are recommended.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "curl, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-core, fonts-noto-cjk")
# A shlibs file for the SONAME libovlix.so.1, and ldconfig after install.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

include(CPack)
