// SPDX-License-Identifier: MIT
// ECDSA over secp256k1 (SEC 1) with SHA-256-sized message hashes.
#pragma once

#include <cstdint>
#include <span>

#include "crypto/secp256k1/point.h"
#include "crypto/secp256k1/scalar.h"

namespace crypto::secp256k1 {

// (r, s), each 1 <= . < n; exchanged as 32 bytes big-endian each.
struct Signature {
  NonZeroScalar r;
  NonZeroScalar s;
};

// Standard ECDSA over the 32-byte message hash (read big-endian, reduced mod
// n), constant-time in the key and the nonce. The nonce is synthetic: derived
// from the key, the hash and 32 fresh bytes of the thread generator through
// tagged SHA-256. s is always in the lower half (s <= (n-1)/2). Stops the
// process ("computationally unreachable") if signing fails.
Signature ecdsa_sign(std::span<const std::uint8_t, 32> msg_hash,
                     const NonZeroScalar& key);

// Standard ECDSA verification; a high s is accepted (no low-s rule).
// Variable-time (all inputs public).
[[nodiscard]] bool ecdsa_verify(const Signature& sig,
                                std::span<const std::uint8_t, 32> msg_hash,
                                const Point& key);

}  // namespace crypto::secp256k1
