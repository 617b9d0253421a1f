// SPDX-License-Identifier: MIT
// The wire format of a proof: the canonical encoding of its fields in their
// declared order, with no header, version or checksum.
//
//   ne (2, LE) | ne × Ed25519 point (32)
//   ns (2, LE) | ns × secp256k1 point (33)
//   nr (2, LE) | nr × ring signature (192: six scalars, Ed25519 LE first,
//                alternating with secp256k1 BE)
//   pok_0: Ed25519 point (32), Ed25519 scalar (32)
//   pok_1: r (32, BE), s (32, BE)
// 134 + 32·ne + 33·ns + 192·nr bytes; 64898 for a 252-bit proof. The decoder
// checks nothing across fields (counts may differ); verification does.
#pragma once

#include <cstddef>

#include "consensus/codec.h"
#include "crypto/dleq/proof.h"

namespace consensus {

// The sizes of the wire format's pieces, and where each section of a proof
// starts for given list lengths. The codec below writes exactly these sizes
// (its tests encode proofs and compare); the documentation's map of a proof
// is printed from them.
struct ProofLayout {
  static constexpr std::size_t kCount = 2;            // a list's count, LE
  static constexpr std::size_t kEd25519Point = 32;    // compressed Edwards y
  static constexpr std::size_t kSecp256k1Point = 33;  // 0x02/0x03 and x, BE
  static constexpr std::size_t kScalar = 32;          // either curve's
  static constexpr std::size_t kRingSignature = 6 * kScalar;
  static constexpr std::size_t kPok0 = kEd25519Point + kScalar;
  static constexpr std::size_t kPok1 = 2 * kScalar;  // r, s
  // The fixed part: three counts and the two proofs of knowledge.
  static constexpr std::size_t kFixed = 3 * kCount + kPok0 + kPok1;

  std::size_t ne, ns, nr;  // the three lists' lengths

  constexpr std::size_t ed_count() const { return 0; }
  constexpr std::size_t ed_entry(std::size_t i) const {
    return kCount + kEd25519Point * i;
  }
  constexpr std::size_t secp_count() const { return ed_entry(ne); }
  constexpr std::size_t secp_entry(std::size_t i) const {
    return secp_count() + kCount + kSecp256k1Point * i;
  }
  constexpr std::size_t ring_count() const { return secp_entry(ns); }
  constexpr std::size_t ring_entry(std::size_t i) const {
    return ring_count() + kCount + kRingSignature * i;
  }
  constexpr std::size_t pok_0() const { return ring_entry(nr); }
  constexpr std::size_t pok_1() const { return pok_0() + kPok0; }
  constexpr std::size_t size() const { return pok_1() + kPok1; }
};

// The proofs that generation makes: 252 entries in every list.
inline constexpr ProofLayout kProofLayout252{252, 252, 252};
static_assert(kProofLayout252.size() == 64898);

// The largest number of bytes a proof file can hold and still decode: three
// full lists of 65535 entries. Reading one byte more than this is enough to
// tell that a longer input has bytes left over.
inline constexpr std::size_t kLargestProofEncoding =
    ProofLayout{65535, 65535, 65535}.size();
static_assert(kLargestProofEncoding == 134 + 257 * 65535);

template <>
struct Codec<crypto::dleq::BitRingSignature> {
  static util::Result<std::size_t, diagnostics::IoError> consensus_encode(
      const crypto::dleq::BitRingSignature& value, Writer& writer);
  static util::Result<crypto::dleq::BitRingSignature, Error> consensus_decode(
      Reader& reader);
};

template <>
struct Codec<crypto::dleq::DLEQProof> {
  static util::Result<std::size_t, diagnostics::IoError> consensus_encode(
      const crypto::dleq::DLEQProof& value, Writer& writer);
  static util::Result<crypto::dleq::DLEQProof, Error> consensus_decode(
      Reader& reader);
};

}  // namespace consensus
