# Cross-building with Debian's cross compilers (g++-<triplet>), included by
# the per-target files beside it, which set QUORV_CROSS_TRIPLET and
# CMAKE_SYSTEM_PROCESSOR first:
#   cmake -S . -B build-cross-arm64 --toolchain cmake/toolchains/aarch64-linux-gnu.cmake
# The target's libraries (libsodium, libsecp256k1, utf8proc; GoogleTest and
# ICU for the tests) come from one of two places:
#   - QUORV_CROSS_SYSROOT (cache variable or environment): a foreign root,
#     the target's Debian packages unpacked into a folder (scripts/cross-test
#     makes one); it is the compiler's sysroot, pkg-config's, and the
#     emulator's prefix for the dynamic loader and libraries;
#   - without it, Debian multiarch: the target's -dev packages installed on
#     this machine beside its own (apt-get install libsodium-dev:arm64 ...).
# Where the target cannot run here, QUORV_CROSS_EMULATOR (qemu-user, say
# qemu-aarch64-static) runs the tests and the test discovery through CMake's
# CMAKE_CROSSCOMPILING_EMULATOR; the tests that need a native kernel or
# native tracing then skip with the reason (QUORV_TEST_EMULATOR).
if(NOT QUORV_CROSS_TRIPLET)
  message(FATAL_ERROR "include debian-cross.cmake from a file that sets QUORV_CROSS_TRIPLET")
endif()
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${QUORV_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QUORV_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${QUORV_CROSS_TRIPLET})

if(NOT DEFINED QUORV_CROSS_SYSROOT AND DEFINED ENV{QUORV_CROSS_SYSROOT})
  set(QUORV_CROSS_SYSROOT $ENV{QUORV_CROSS_SYSROOT})
endif()
set(QUORV_CROSS_SYSROOT "${QUORV_CROSS_SYSROOT}" CACHE PATH
  "Foreign root of the target's packages (empty: multiarch)")
set(QUORV_CROSS_EMULATOR "${QUORV_CROSS_EMULATOR}" CACHE STRING
  "Runs the target's programs here (e.g. qemu-aarch64-static; empty: natively)")
# try_compile projects see these too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORV_CROSS_SYSROOT QUORV_CROSS_TRIPLET)

# The target's pkg-config files only: with a sysroot, its folders alone
# (the paths answered made the sysroot's); without one, the wrapper of
# Debian's pkg-config for the triplet (${triplet}-pkg-config, package
# pkg-config-${triplet}), which searches the target's multiarch folders.
if(QUORV_CROSS_SYSROOT)
  find_program(QUORV_CROSS_PKG_CONFIG NAMES pkg-config REQUIRED)
else()
  find_program(QUORV_CROSS_PKG_CONFIG NAMES ${QUORV_CROSS_TRIPLET}-pkg-config REQUIRED)
endif()
set(PKG_CONFIG_EXECUTABLE ${QUORV_CROSS_PKG_CONFIG} CACHE FILEPATH "" FORCE)
if(QUORV_CROSS_SYSROOT)
  set(CMAKE_SYSROOT ${QUORV_CROSS_SYSROOT})
  set(ENV{PKG_CONFIG_SYSROOT_DIR} ${QUORV_CROSS_SYSROOT})
  set(ENV{PKG_CONFIG_LIBDIR}
    "${QUORV_CROSS_SYSROOT}/usr/lib/${QUORV_CROSS_TRIPLET}/pkgconfig:${QUORV_CROSS_SYSROOT}/usr/share/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  set(CMAKE_FIND_ROOT_PATH ${QUORV_CROSS_SYSROOT})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(QUORV_CROSS_EMULATOR)
  # The environment reaches the programs that the tests start too (binfmt_misc
  # runs them under the same emulator): the loader and libraries from the
  # sysroot, and the name of the emulator for the tests that must skip.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env
    QUORV_TEST_EMULATOR=${QUORV_CROSS_EMULATOR})
  if(QUORV_CROSS_SYSROOT)
    list(APPEND CMAKE_CROSSCOMPILING_EMULATOR QEMU_LD_PREFIX=${QUORV_CROSS_SYSROOT})
  endif()
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR ${QUORV_CROSS_EMULATOR})
endif()
