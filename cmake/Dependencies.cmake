# SPDX-License-Identifier: MIT
find_package(PkgConfig REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(SECP256K1 REQUIRED IMPORTED_TARGET libsecp256k1)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
if(QUORV_TESTS)
  find_package(GTest REQUIRED)
  # ICU is no dependency of the library or the programs: the diagnostics
  # tests check the escaping decision of the debug form against its
  # properties, an implementation independent of utf8proc.
  pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
endif()
if(QUORV_BENCH)
  find_package(benchmark REQUIRED)
endif()

# The two programs link these libraries' archives and the C++ runtime
# statically (quorv_static_program below): a process of them then loads the
# C library only, which saves it most of its start-up (the dynamic loader's
# relocations and symbol look-ups) and the pages of four shared libraries.
# Not under the sanitizers, whose runtimes want the shared C++ runtime, and
# not where QUORV_STATIC_PROGRAMS is OFF: a distribution's packages link the
# shared libraries of its other packages, so that their security updates
# reach the programs without a rebuild (debian/rules). quorv_core is linked
# in statically either way.
option(QUORV_STATIC_PROGRAMS
  "Link the programs with static libsodium, libsecp256k1, utf8proc and C++ runtime" ON)
find_library(QUORV_SODIUM_ARCHIVE NAMES libsodium.a HINTS ${SODIUM_LIBRARY_DIRS})
find_library(QUORV_SECP256K1_ARCHIVE NAMES libsecp256k1.a
  HINTS ${SECP256K1_LIBRARY_DIRS})
find_library(QUORV_UTF8PROC_ARCHIVE NAMES libutf8proc.a
  HINTS ${UTF8PROC_LIBRARY_DIRS})
function(quorv_static_program target)
  if(QUORV_SANITIZE OR QUORV_FUZZ OR QUORV_CT_CHECK OR NOT QUORV_STATIC_PROGRAMS)
    return()
  endif()
  if(NOT (QUORV_SODIUM_ARCHIVE AND QUORV_SECP256K1_ARCHIVE AND QUORV_UTF8PROC_ARCHIVE))
    message(STATUS "${target}: a library archive is missing; linking the shared libraries")
    return()
  endif()
  # The archives come right after the core on the link line, so they answer
  # its references; --as-needed then drops the shared libraries named later.
  target_link_libraries(${target} PRIVATE ${QUORV_SODIUM_ARCHIVE}
    ${QUORV_SECP256K1_ARCHIVE} ${QUORV_UTF8PROC_ARCHIVE})
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc
    LINKER:--as-needed)
  # Their notices go with the programs (NOTICES, installed beside LICENSE).
  set_property(GLOBAL PROPERTY QUORV_PROGRAMS_CARRY_LIBRARIES ON)
endfunction()
