# SPDX-License-Identifier: MIT
# QUORV_PROGRAMS: proofsmith, proofcheck, their tools layer, the Python
# module and the install rules. A target without processes and files of its
# own (WebAssembly: scripts/wasm) builds the library only; the test suite, the
# benchmarks and the checkers run the programs, so they go with them. The
# processor's side (QUORV_LANES) is decided in CMakeLists.txt.
if(CMAKE_SYSTEM_NAME STREQUAL "Emscripten")
  set(quorv_programs_default OFF)
else()
  set(quorv_programs_default ON)
endif()
option(QUORV_PROGRAMS "Build proofsmith, proofcheck, the Python module and the install rules"
  ${quorv_programs_default})
if(NOT QUORV_PROGRAMS)
  foreach(opt QUORV_TESTS QUORV_BENCH QUORV_FUZZ QUORV_CT_CHECK)
    if(${opt})
      message(STATUS "${opt}: off (QUORV_PROGRAMS is off)")
      set(${opt} OFF CACHE BOOL "" FORCE)
    endif()
  endforeach()
endif()
