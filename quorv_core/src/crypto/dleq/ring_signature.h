// SPDX-License-Identifier: MIT
// The per-bit ring signature: a two-member ring (member 0: "the bit is 0",
// member 1: "the bit is 1") run on both groups at once with shared challenges,
// showing that an Ed25519 and a secp256k1 commitment hide the same bit.
//
// For member j with statement points Pj (P0 = C, P1 = C − 2^i·base), the terms
// are T = z·G_p − e·Pj_ed and z·H_p − e·Pj_secp; each ring step hashes the two
// commitments and one member's two terms with SHA-256, and the one digest gives
// both groups' next challenges.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "crypto/dleq/pedersen.h"
#include "crypto/ed25519/point.h"
#include "crypto/ed25519/scalar.h"
#include "crypto/secp256k1/point.h"
#include "crypto/secp256k1/scalar.h"

namespace crypto::dleq {

using Digest = std::array<std::uint8_t, 32>;

// SHA-256 of c_ed ‖ c_secp ‖ t_ed ‖ t_secp (130 bytes, no separators).
Digest ring_hash(std::span<const std::uint8_t, 32> c_ed,
                 std::span<const std::uint8_t, 33> c_secp,
                 std::span<const std::uint8_t, 32> t_ed,
                 std::span<const std::uint8_t, 33> t_secp);

// The challenges a digest gives: read little-endian mod l, and big-endian mod
// n.
ed25519::Scalar ed_challenge(const Digest& h);
secp256k1::Scalar secp_challenge(const Digest& h);

// Six scalars in their encoding order. Holds no secret.
template <class EdScalar, class SecpScalar>
struct RingSignature {
  EdScalar ed_challenge_0;
  SecpScalar secp_challenge_0;
  EdScalar ed_response_1;
  SecpScalar secp_response_1;
  EdScalar ed_response_0;
  SecpScalar secp_response_0;

  // Creates the ring signature of bit `index` with value `bit` over the two
  // commitments (taken with their blindings). Constant-time in the bit value
  // and all secrets: both members are computed by the same sequence of
  // operations and selected without branching. Stops the process if the
  // commitments do not open to (bit, index) ("incorrect pedersen
  // commitment!", before any randomness is drawn), and on its self-check.
  static RingSignature from(
      std::tuple<std::size_t, bool, EdCommitment, SecpCommitment> input);
};

using BitRingSignature =
    RingSignature<ed25519::Scalar, secp256k1::NonZeroScalar>;

template <>
BitRingSignature BitRingSignature::from(
    std::tuple<std::size_t, bool, EdCommitment, SecpCommitment> input);

// RingSignature::from for the bits first_index + k, k < bits.size(), with
// bit values bits[k] (0 or 1) and commitments ed[k], secp[k]: the same
// signatures, stops and constant-time promise, but the products of each step
// of all rings are computed together (shared inversions, batch tables).
// Stops with "incorrect pedersen commitment!" before any randomness is drawn
// if any commitment does not open. Sizes must agree (else a fatal stop).
std::vector<BitRingSignature> ring_signatures_from(
    std::size_t first_index, std::span<const std::uint8_t> bits,
    std::span<const EdCommitment> ed, std::span<const SecpCommitment> secp);

// The ring checks of the bits first_index + k over entry k of each span, all
// computed together: the position k of the first ring that does not close,
// or nullopt if all do. Variable time (public data only). Sizes must agree
// (else a fatal stop).
[[nodiscard]] std::optional<std::size_t> first_failing_ring_vartime(
    std::size_t first_index, std::span<const ed25519::Point> c_ed,
    std::span<const secp256k1::Point> c_secp,
    std::span<const BitRingSignature> signatures);
// The same with the compressed Ed25519 commitments already at hand.
[[nodiscard]] std::optional<std::size_t> first_failing_ring_vartime(
    std::size_t first_index, std::span<const ed25519::Point> c_ed,
    std::span<const std::array<std::uint8_t, 32>> c_ed_bytes,
    std::span<const secp256k1::Point> c_secp,
    std::span<const BitRingSignature> signatures);

}  // namespace crypto::dleq
