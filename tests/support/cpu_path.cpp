// SPDX-License-Identifier: MIT
// Prints which arithmetic path the library takes on this processor: "lanes"
// (AVX-512 IFMA) or "portable". scripts/test reports it with the results.
#include <cstdio>

#include "util/cpu.h"

int main() {
  std::puts(util::cpu::has_avx512_ifma() ? "lanes" : "portable");
  return 0;
}
