// SPDX-License-Identifier: MIT
// The cross-group discrete-logarithm-equality proof: one secret x < 2^252 is
// the discrete logarithm of both x·B (Ed25519) and x·G (secp256k1).
//
// Bit by bit: a Pedersen commitment per group and a ring signature showing both
// hide the same bit; the commitments of each group add up to that group's
// public key; pok_0 (Schnorr with Keccak-256 challenges) and pok_1 (ECDSA)
// prove knowledge of x. The record holds no secret. Its wire format is
// consensus::Codec<DLEQProof> (crypto/dleq/proof_codec.h).
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "crypto/dleq/ring_signature.h"
#include "crypto/ed25519/point.h"
#include "crypto/ed25519/scalar.h"
#include "crypto/error.h"
#include "crypto/secp256k1/ecdsa.h"
#include "crypto/secp256k1/point.h"
#include "util/result.h"

namespace crypto::dleq {

struct DLEQProof;

// The sums of a proof's commitment lists, the Ed25519 one from the identity
// and the secp256k1 one from the point at infinity: the keys that a checker
// derives from the proof itself. Made by DLEQProof::commitment_sums only.
class CommitmentSums {
 public:
  const ed25519::Point& ed() const { return ed_; }
  const secp256k1::MaybePoint& secp() const { return secp_; }

 private:
  friend struct DLEQProof;
  CommitmentSums(const DLEQProof* of, const ed25519::Point& ed,
                 const secp256k1::MaybePoint& secp)
      : of_(of), ed_(ed), secp_(secp) {}
  const DLEQProof* of_;
  ed25519::Point ed_;
  secp256k1::MaybePoint secp_;
};

struct DLEQProof {
  std::vector<ed25519::Point> ed_commitments;
  std::vector<secp256k1::Point> secp_commitments;
  std::vector<BitRingSignature> ring_signatures;
  // The nonce point R and the response s: s·B = R + c·(x·B).
  std::pair<ed25519::Point, ed25519::Scalar> pok_0;
  // ECDSA under x·G over SHA-256 of the encoded secp256k1 commitments.
  secp256k1::Signature pok_1;

  // Builds the proof for the 32-byte little-endian secret x. Every failure is
  // a fatal stop: a bit from 252 to 255 set, x = 0, or a self-check (none of
  // which a valid secret reaches, short of negligible-probability draws).
  // Constant-time in x and in every blinding and nonce; secrets are wiped.
  static DLEQProof generate(std::span<const std::uint8_t, 32> x);

  // Checks the proof against the claimed keys ed_key = x·B, secp_key = x·G:
  // list sizes (252 each, before any arithmetic), the two commitment sums, the
  // 252 ring checks in order, pok_0 (an Ed25519 key outside the subgroup of
  // B, which no secret has, fails it before its equation), pok_1 (high s
  // accepted). Returns the error kind of the first failing check. Variable
  // time (public data only).
  [[nodiscard]] util::Result<void, Error> verify(
      const ed25519::Point& ed_key, const secp256k1::Point& secp_key) const;

  // The sums of the commitment lists as they are (of any size). Variable
  // time.
  CommitmentSums commitment_sums() const;
  // verify(sums.ed(), sums.secp()) without adding up the lists again: the
  // same checks in the same order with the same results, a secp256k1 sum at
  // infinity failing as a key that differs from the sum
  // (InvalidPedersenCommitment, after the sizes). `sums` must come from this
  // proof's commitment_sums() (else a fatal stop) and the lists must not
  // have changed since.
  [[nodiscard]] util::Result<void, Error> verify(
      const CommitmentSums& sums) const;
};

}  // namespace crypto::dleq
