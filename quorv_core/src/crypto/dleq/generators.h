// SPDX-License-Identifier: MIT
// The alternate generators of the two groups, and the public bit weights.
//
// G_p and H_p are nothing-up-my-sleeve points: nobody knows their discrete
// logarithms to B and G, which is what makes the commitments binding.
//   G_p = 8 · decompress(Keccak-256(compress(B)))
//   H_p = decompress(0x02 ‖ SHA-256(0x04 ‖ G.x ‖ G.y))
// Both are derived once per process (thread-safe) and kept.
#pragma once

#include <cstddef>

#include "crypto/ed25519/batch/batch.h"
#include "crypto/ed25519/point.h"
#include "crypto/secp256k1/batch/batch.h"
#include "crypto/secp256k1/point.h"

namespace crypto::dleq {

// The number of bits of the secret, and the index of its highest bit.
inline constexpr std::size_t kSecretBits = 252;
inline constexpr std::size_t msb_index = kSecretBits - 1;

const ed25519::Point& G_p();
const secp256k1::Point& H_p();

// The fixed bases of G_p and H_p, each built on first use (thread-safe) and
// kept: with the constant-time rows for the products of proof generation,
// and with the variable-time tables (kept in the sources) for those of
// verification. B's and G's are their curves' own (Batch::generator_ct,
// Batch::generator_vartime).
const ed25519::FixedBase& G_p_table();
const ed25519::FixedBase& G_p_vartime_table();
const secp256k1::FixedBase& H_p_table();
const secp256k1::FixedBase& H_p_vartime_table();

// 2^i·B and 2^i·G for i in 0..251: public points, precomputed once.
const ed25519::Point& ed_weight_point(std::size_t i);
const secp256k1::Point& secp_weight_point(std::size_t i);

// 2^i as a scalar of each group. The secp256k1 form is decoded with a bound
// check and stops with "integer greater than curve order" if 2^i >= n (never
// for i <= 251).
ed25519::Scalar ed_weight(std::size_t i);
secp256k1::NonZeroScalar secp_weight(std::size_t i);

}  // namespace crypto::dleq
