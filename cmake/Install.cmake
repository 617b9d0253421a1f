# SPDX-License-Identifier: MIT
# Installation of libquorv for other programs: the static library (always),
# the shared one (QUORV_SHARED), the header, a CMake package
# (find_package(quorv CONFIG): quorv::quorv, quorv::quorv_static,
# quorv::quorv_shared) and a pkg-config file (quorv). Both carry what a static
# link needs: libsodium, libsecp256k1, utf8proc and the C++ runtime. The installed
# tree is relocatable: nothing in it names the prefix.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QUORV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/quorv)

install(FILES include/quorv.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS quorv_static EXPORT quorvStaticTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT quorvStaticTargets NAMESPACE quorv:: DESTINATION ${QUORV_CMAKE_DIR})
if(TARGET quorv_shared)
  install(TARGETS quorv_shared EXPORT quorvSharedTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(EXPORT quorvSharedTargets NAMESPACE quorv:: DESTINATION ${QUORV_CMAKE_DIR})
endif()

configure_package_config_file(cmake/quorvConfig.cmake.in
  ${CMAKE_BINARY_DIR}/quorvConfig.cmake INSTALL_DESTINATION ${QUORV_CMAKE_DIR})
# The ABI policy of docs/library.md: a later minor version only adds to the
# interface, an incompatible change raises the major version (and the SONAME).
write_basic_package_version_file(${CMAKE_BINARY_DIR}/quorvConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/quorvConfig.cmake
  ${CMAKE_BINARY_DIR}/quorvConfigVersion.cmake DESTINATION ${QUORV_CMAKE_DIR})

# The .pc file finds the prefix from its own place (${pcfiledir}).
set(QUORV_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH QUORV_PC_TO_PREFIX /prefix/${QUORV_PC_DIR} /prefix)
string(REGEX REPLACE "/$" "" QUORV_PC_TO_PREFIX "${QUORV_PC_TO_PREFIX}")
# A static link's flags of the three libraries, as pkg-config gives them
# (their own private needs, such as -pthread, included).
set(QUORV_PC_LIBS_PRIVATE ${SODIUM_STATIC_LDFLAGS} ${SECP256K1_STATIC_LDFLAGS}
  ${UTF8PROC_STATIC_LDFLAGS})
list(REMOVE_DUPLICATES QUORV_PC_LIBS_PRIVATE)
list(JOIN QUORV_PC_LIBS_PRIVATE " " QUORV_PC_LIBS_PRIVATE)
configure_file(cmake/quorv.pc.in ${CMAKE_BINARY_DIR}/quorv.pc @ONLY)
configure_file(cmake/quorv-cxx-runtime.pc.in ${CMAKE_BINARY_DIR}/quorv-cxx-runtime.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/quorv.pc ${CMAKE_BINARY_DIR}/quorv-cxx-runtime.pc
  DESTINATION ${QUORV_PC_DIR})
