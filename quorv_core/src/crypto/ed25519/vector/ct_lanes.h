// SPDX-License-Identifier: MIT
// The constant-time fixed-base products of generation on eight AVX-512 IFMA
// lanes: each lane takes one secret scalar and computes what
// FixedBaseCt::mul computes for it, by the same signed radix-16 digits over
// the same table rows. Every entry of a row is read for every lane and the
// lane's entry kept by a blend under a mask compared from its digit, so no
// branch, address or memory mask depends on a secret; only the blends and
// the arithmetic see the digits.
//
// The batch interface (crypto/ed25519/batch) calls it only when it has
// chosen the lanes; calling it on a processor without IFMA is an illegal
// instruction.
#pragma once

#include <cstddef>
#include <span>

#include "crypto/ed25519/group.h"
#include "crypto/ed25519/point.h"
#include "crypto/ed25519/scalar.h"

namespace crypto::ed25519::vector {

// The rows of a FixedBaseCt: kCtRows rows of kCtColumns entries, entry j of
// row i holding (j + 1)·16^i·P.
inline constexpr std::size_t kCtRows = 64, kCtColumns = 8;
using CtTable = std::span<const detail::AffineNiels>;

// out[k] = s[k]·P for the point P of the table, constant-time in every s[k].
// The spans have the same size (checked by the caller).
void mul_ct(CtTable table, std::span<const Scalar> s, std::span<Point> out);

}  // namespace crypto::ed25519::vector
