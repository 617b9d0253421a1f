// Constant-time helpers of this layer (internal).
#pragma once

#include <cstdint>

namespace crypto::secp256k1::detail {

// Hides a value from the optimiser so that mask arithmetic built on it is not
// turned back into a branch.
inline std::uint64_t value_barrier(std::uint64_t x) {
  __asm__("" : "+r"(x));
  return x;
}

// All ones if choice != 0, else zero; no branch on choice.
inline std::uint64_t choice_mask(std::uint8_t choice) {
  std::uint64_t c = choice;
  c = (c | (0 - c)) >> 63;
  return 0 - value_barrier(c);
}

// 1 if x == 0, else 0; no branch on x.
inline std::uint64_t is_zero_word(std::uint64_t x) {
  return value_barrier(((x | (0 - x)) >> 63) ^ 1);
}

}  // namespace crypto::secp256k1::detail
