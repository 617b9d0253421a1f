// SPDX-License-Identifier: MIT
// Per-bit Pedersen commitments on both groups.
//
// For bit i with value b and blinding r:
//   Ed25519:   commitment = b·2^i·B + r·G_p   (r may be zero)
//   secp256k1: commitment = b·2^i·G + r·H_p   (r never zero; never infinity)
// A commitment holds its blinding, a secret: it lives only inside proof
// generation and never enters the proof record. Construction is constant-time
// in the bit value and the blinding.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "crypto/ed25519/point.h"
#include "crypto/ed25519/scalar.h"
#include "crypto/secp256k1/point.h"
#include "crypto/secp256k1/scalar.h"
#include "util/secret.h"

namespace crypto::dleq {

template <class PointT, class ScalarT>
struct PedersenCommitment {
  PointT commitment;
  ScalarT blinding;

  // With a fresh random blinding: Ed25519 from 64 OS-random bytes reduced mod
  // l; secp256k1 from 32 bytes of the thread-local generator reduced mod n
  // (zero stops with "computationally unreachable").
  static PedersenCommitment from(bool bit, std::size_t index);
  // With the given blinding; deterministic.
  static PedersenCommitment from(bool bit, std::size_t index, ScalarT blinding);
};

using EdCommitment = PedersenCommitment<ed25519::Point, ed25519::Scalar>;
using SecpCommitment =
    PedersenCommitment<secp256k1::Point, secp256k1::NonZeroScalar>;

template <>
EdCommitment EdCommitment::from(bool bit, std::size_t index);
template <>
EdCommitment EdCommitment::from(bool bit, std::size_t index,
                                ed25519::Scalar blinding);
template <>
SecpCommitment SecpCommitment::from(bool bit, std::size_t index);
template <>
SecpCommitment SecpCommitment::from(bool bit, std::size_t index,
                                    secp256k1::NonZeroScalar blinding);

// The Ed25519 commitment points r[k]·G_p + bits[k]·2^(first + k)·B for all
// k at once (one batch of constant-time products). Constant-time in the bits
// and the blindings; the points are published, so they leave declassified.
std::vector<ed25519::Point> ed_commitment_points(
    std::size_t first_index, std::span<const std::uint8_t> bits,
    std::span<const ed25519::Scalar> blindings);

// The secp256k1 commitment points r[k]·H_p + bits[k]·2^(first + k)·G for all
// k at once (one batch of constant-time products). Constant-time in the bits
// and the blindings; stops with "called `Option::unwrap()` on a `None` value"
// if one is the point at infinity.
std::vector<secp256k1::Point> secp_commitment_points(
    std::size_t first_index, std::span<const std::uint8_t> bits,
    std::span<const secp256k1::NonZeroScalar> blindings);

// Random scalars as the commitments and ring signatures draw them.
ed25519::Scalar random_ed_scalar();
secp256k1::NonZeroScalar random_secp_scalar();

// Bit i of a 32-byte little-endian secret, as 0 or 1 (no branch).
inline std::uint8_t secret_bit(std::span<const std::uint8_t, 32> x,
                               std::size_t i) {
  return static_cast<std::uint8_t>(
      (static_cast<unsigned>(x[i / 8]) >> static_cast<unsigned>(i % 8)) & 1u);
}

// Bits 0..N-1 of x, one per byte, wiped when they die.
template <std::size_t N>
util::Secret<std::array<std::uint8_t, N>> secret_bits(
    std::span<const std::uint8_t, 32> x) {
  util::Secret<std::array<std::uint8_t, N>> bits;
  for (std::size_t i = 0; i < N; ++i) (*bits)[i] = secret_bit(x, i);
  return bits;
}

// The 252 commitments of each group for the secret x (x < 2^252, x != 0).
// Bits 0..250 get fresh blindings in index order; bit 251 gets the balancing
// blinding, so that the blindings of each list sum to zero and the points sum
// to x·B and x·G. The Ed25519 list is built completely first. Stops with
// "is zero" if the secp256k1 balancing blinding is zero.
struct BitCommitments {
  std::vector<EdCommitment> ed;
  std::vector<SecpCommitment> secp;
};
BitCommitments commit_bits(std::span<const std::uint8_t, 32> x);

}  // namespace crypto::dleq
