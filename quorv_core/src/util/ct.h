// SPDX-License-Identifier: MIT
// Constant-time building blocks shared by the curve layers.
//
// A "choice" is a 0 or 1 held in an integer. Masks and flags pass through an
// optimisation barrier so that the compiler cannot prove which value they
// hold and turn a blend back into a branch on a secret.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/ct_check.h"  // QUORV_CT_MSAN

namespace util::ct {

// Returns x unchanged, opaque to the optimiser.
inline std::uint64_t barrier(std::uint64_t x) {
#if defined(QUORV_CT_MSAN)
  // MemorySanitizer checks a register operand of inline assembly as if it
  // were a branch and treats its result as public: under the constant-time
  // check the value goes through memory instead, whose secret-ness it keeps.
  // Just as opaque: the assembly may have changed it.
  __asm__("" : : "r"(&x) : "memory");
#else
  __asm__("" : "+r"(x));
#endif
  return x;
}

// All ones when choice == 1, all zeros when choice == 0.
inline std::uint64_t mask(std::uint64_t choice) {
  return barrier(std::uint64_t{0} - choice);
}

// 1 when x == 0, else 0.
inline std::uint64_t is_zero(std::uint64_t x) {
  return barrier(((x | (std::uint64_t{0} - x)) >> 63) ^ 1);
}

// 1 when a == b, else 0. Both operands must be below 2^63.
inline std::uint8_t eq_small(std::uint64_t a, std::uint64_t b) {
  return static_cast<std::uint8_t>(((a ^ b) - 1) >> 63);
}

// 1 when the n-byte strings are equal, else 0; reads every byte.
inline std::uint8_t eq_bytes(const std::uint8_t* a, const std::uint8_t* b,
                             std::size_t n) {
  std::uint64_t diff = 0;
  for (std::size_t i = 0; i < n; ++i) diff |= std::uint64_t{a[i]} ^ b[i];
  return eq_small(barrier(diff), 0);
}

}  // namespace util::ct
