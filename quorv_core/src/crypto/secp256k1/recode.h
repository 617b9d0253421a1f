// SPDX-License-Identifier: MIT
// Internal to crypto/secp256k1: signed-digit recodings of scalars for the
// multipliers: width-w non-adjacent forms of public integers (variable-time)
// and signed radix-16 digits of secret scalars (constant-time).
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/secp256k1/scalar.h"

namespace crypto::secp256k1::detail {

// At most one digit per w bits of a 256-bit value, and the final carry.
inline constexpr int kMaxNafDigits = 64;

// The non-zero digits of a NAF, lowest first.
struct Naf {
  std::int16_t position[kMaxNafDigits];
  std::int16_t digit[kMaxNafDigits];
  int count;
  int length;  // the highest position plus one
};

// The width-w NAF (w >= 4) of the integer in `limbs`: digits zero or odd in
// (-2^(w-1), 2^(w-1)), at least w - 1 zeros after each non-zero one.
// Variable-time.
void naf_vartime(Naf& out, const Limbs& limbs, int w);

// The number of signed radix-16 digits of a scalar.
inline constexpr std::size_t kRadix16Digits = 64;

// The 64 signed radix-16 digits of k (in [-8, 8], the last in [0, 8]) and a
// flag telling whether they stand for -k: a k of 2^255 or more is replaced
// by n - k, so that the top digit needs no carry.
struct Radix16 {
  std::int8_t digits[kRadix16Digits];
  std::uint64_t negated;
};

// The digits of k, constant-time; the caller wipes them.
void radix16(Radix16& out, const Scalar& k);

}  // namespace crypto::secp256k1::detail
