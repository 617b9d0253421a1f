// SPDX-License-Identifier: MIT
// The portable field and scalar operations of both curves, with inputs and
// results as bytes: compiled once in each limb size (util/limbs.h), so that
// the differential test can run the same case through both copies.
#pragma once

#include <array>
#include <cstdint>

#include "util/limbs.h"

namespace limb_ops {

using Bytes = std::array<std::uint8_t, 32>;

// Ed25519's field; inputs little-endian, bit 255 ignored (values from p up
// stand for value - p). Every result is canonical.
struct Ed25519Field {
  Bytes a, mul, sqr, add, sub, neg, inv, pow_p58, root, chain;
  std::uint8_t was_square, negative, zero;
  bool operator==(const Ed25519Field&) const = default;
};

// secp256k1's field; inputs big-endian, taken mod p. Every result is
// canonical.
struct Secp256k1Field {
  Bytes a, mul, sqr, add, neg, inv, inv_vartime, root, chain;
  std::uint64_t a_below_p, has_root, zero;
  bool operator==(const Secp256k1Field&) const = default;
};

// secp256k1's scalars; inputs big-endian, reduced mod n.
struct Secp256k1Scalar {
  Bytes a, mul, add, sub, neg, k1, k2;
  bool a_in_range, k1_negative, k2_negative;
  bool operator==(const Secp256k1Scalar&) const = default;
};

#define QUORV_LIMB_OPS_DECLARE                                    \
  Ed25519Field ed25519_field(const Bytes& a, const Bytes& b);     \
  Secp256k1Field secp256k1_field(const Bytes& a, const Bytes& b); \
  Secp256k1Scalar secp256k1_scalar(const Bytes& a, const Bytes& b);

// Both copies, by name: limb32:: and limb64::.
namespace limb32 {
QUORV_LIMB_OPS_DECLARE
}
namespace limb64 {
QUORV_LIMB_OPS_DECLARE
}

#undef QUORV_LIMB_OPS_DECLARE

}  // namespace limb_ops
