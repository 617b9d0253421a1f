# SPDX-License-Identifier: MIT
# Flags for our own code only: dependencies are never compiled with these.
add_library(quorv_flags INTERFACE)
target_compile_options(quorv_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wnull-dereference
  -Werror
  # Source locations in fatal stops are repository-relative.
  -ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)
# Whether the vector lanes are compiled (QUORV_LANES): 1 or 0, never unset in
# our code.
if(QUORV_LANES)
  target_compile_definitions(quorv_flags INTERFACE QUORV_LANES=1)
else()
  target_compile_definitions(quorv_flags INTERFACE QUORV_LANES=0)
endif()

if(QUORV_SANITIZE)
  target_compile_options(quorv_flags INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(quorv_flags INTERFACE -fsanitize=address,undefined)
endif()

# The libFuzzer build (clang only): our code carries the fuzzer's coverage
# instrumentation and both sanitizers; the fuzz targets add -fsanitize=fuzzer
# when they link (fuzz/CMakeLists.txt). A sanitizer report always aborts, so
# the fuzzer records it as a crash.
if(QUORV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUORV_FUZZ needs clang: configure with CXX=clang++")
  endif()
  target_compile_options(quorv_flags INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer -g)
  target_link_options(quorv_flags INTERFACE -fsanitize=address,undefined)
endif()

# The constant-time harness build: the classify/declassify hooks of
# util/ct_check.h become valgrind client requests, and debug information lets
# memcheck name the line of a secret-dependent branch. Optimisation stays that
# of the build type (release), since the compiler's choice between a branch
# and a conditional move is what the harness must see.
if(QUORV_CT_CHECK)
  if(QUORV_SANITIZE OR QUORV_FUZZ)
    message(FATAL_ERROR "QUORV_CT_CHECK runs under valgrind: no sanitizers")
  endif()
  target_compile_definitions(quorv_flags INTERFACE QUORV_CT_CHECK)
  target_compile_options(quorv_flags INTERFACE -g)
endif()
