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

// The largest number of bytes a proof file can hold and still decode: three
// counts and two proofs of knowledge (134 bytes) plus three full lists
// (32 + 33 + 192 bytes per entry, 65535 entries). Reading one byte more than
// this is enough to tell that a longer input has bytes left over.
inline constexpr std::size_t kLargestProofEncoding = 134 + 257 * 65535;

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
