# What the target offers, decided here once for the whole tree.
#
# QUORV_LANES: the AVX-512 IFMA vector lanes and the SHA-NI rounds, x86-64
# code compiled with target attributes and chosen at run time. Elsewhere
# (another processor, a 32-bit target, WebAssembly) it is forced off and only
# the portable path is compiled; the sources read the compile definition
# QUORV_LANES (1 or 0) and nothing else.
if(CMAKE_SIZEOF_VOID_P EQUAL 8 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(quorv_lanes_possible ON)
else()
  set(quorv_lanes_possible OFF)
endif()
option(QUORV_LANES "Build the x86-64 vector lanes and SHA-NI rounds (chosen at run time)"
  ${quorv_lanes_possible})
if(QUORV_LANES AND NOT quorv_lanes_possible)
  message(STATUS "QUORV_LANES: not an x86-64 target (${CMAKE_SYSTEM_PROCESSOR}); off")
  set(QUORV_LANES OFF CACHE BOOL "" FORCE)
endif()

# QUORV_PROGRAMS: proofsmith, proofcheck, their tools layer, the Python
# module and the install rules. A target without processes and files of its
# own (WebAssembly) builds the library only.
if(CMAKE_SYSTEM_NAME STREQUAL "Emscripten")
  set(quorv_programs_default OFF)
else()
  set(quorv_programs_default ON)
endif()
option(QUORV_PROGRAMS "Build proofsmith, proofcheck, the Python module and the install rules"
  ${quorv_programs_default})

# The test suite, the benchmarks and the checkers test the lanes and run the
# programs: they need both.
if(NOT (QUORV_LANES AND QUORV_PROGRAMS))
  foreach(opt QUORV_TESTS QUORV_BENCH QUORV_FUZZ QUORV_CT_CHECK)
    if(${opt})
      message(STATUS "${opt}: off (QUORV_LANES=${QUORV_LANES}, QUORV_PROGRAMS=${QUORV_PROGRAMS})")
      set(${opt} OFF CACHE BOOL "" FORCE)
    endif()
  endforeach()
endif()
