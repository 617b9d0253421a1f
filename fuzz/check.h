// SPDX-License-Identifier: MIT
// The fuzz targets' own assertion: a property that does not hold is a crash
// for libFuzzer (it saves the input and stops), with the reason on stderr.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz {

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz property violated: %s\n", what);
  std::abort();
}

inline void check(bool holds, const char* what) {
  if (!holds) fail(what);
}

}  // namespace fuzz
