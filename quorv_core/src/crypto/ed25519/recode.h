// SPDX-License-Identifier: MIT
// Signed-digit recodings of scalars for the multiplication routines.
#pragma once

#include <array>
#include <cstdint>

#include "crypto/ed25519/scalar.h"
#include "util/secret.h"

namespace crypto::ed25519::detail {

// s = sum e[i] 16^i with every e[i] in [-8, 8]. Constant-time; the digits
// are wiped when they die.
util::Secret<std::array<std::int8_t, 64>> radix16(const Scalar& s);

// s = sum e[i] 256^i with every e[i] in [-128, 128) (the top one in [0, 16]).
// Constant-time; the caller wipes the digits of a secret scalar.
std::array<std::int8_t, 32> radix256(const Scalar& s);

// The width-w non-adjacent form, 2 <= w <= 8: s = sum n[i] 2^i, every n[i]
// zero or odd with |n[i]| < 2^(w-1), and at most one non-zero digit in any w
// consecutive positions. Variable time: public scalars only.
std::array<std::int8_t, 256> wnaf_vartime(const Scalar& s, unsigned w);

}  // namespace crypto::ed25519::detail
