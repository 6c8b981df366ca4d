# Install rules. The same build serves `cmake --install build --prefix DIR`
# and the Debian package: the CMake package finds its prefix from its own
# location, and ovlix.pc is written with the prefix of the install step.
include(CMakePackageConfigHelpers)

set(OVLIX_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ovlix)
set(OVLIX_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The installed command finds the installed library beside it, unless the
# library goes to a directory the loader searches anyway (as under /usr).
list(FIND CMAKE_C_IMPLICIT_LINK_DIRECTORIES "${CMAKE_INSTALL_FULL_LIBDIR}" ovlix_libdir_is_system)
if(ovlix_libdir_is_system EQUAL -1)
  file(RELATIVE_PATH ovlix_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(ovlix_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${ovlix_bin_to_lib}")
endif()

install(TARGETS ovlix EXPORT ovlixTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS ovlix_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/include/ovlix.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# lib/cmake/ovlix: find_package(ovlix) gives the imported target ovlix::ovlix.
install(EXPORT ovlixTargets NAMESPACE ovlix:: DESTINATION ${OVLIX_CMAKE_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/ovlixConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/ovlixConfig.cmake INSTALL_DESTINATION ${OVLIX_CMAKE_PACKAGE_DIR})
# find_package(ovlix 1.y) accepts any installed 1.x with x >= y, never a
# 2.x: the major version is the one of the SONAME.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ovlixConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ovlixConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/ovlixConfigVersion.cmake
  DESTINATION ${OVLIX_CMAKE_PACKAGE_DIR})

# lib/pkgconfig/ovlix.pc. Its prefix is the one of the install step (which
# `cmake --install --prefix` and cpack choose), so it is written then; the
# rest is filled in here.
set(OVLIX_PC_PREFIX "@OVLIX_PC_PREFIX@")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/ovlix.pc.in ${CMAKE_CURRENT_BINARY_DIR}/ovlix.pc.in @ONLY)
install(CODE "
  set(OVLIX_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${CMAKE_CURRENT_BINARY_DIR}/ovlix.pc.in\" \"${CMAKE_CURRENT_BINARY_DIR}/ovlix.pc\" @ONLY)")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ovlix.pc DESTINATION ${OVLIX_PKGCONFIG_DIR})
