// SPDX-License-Identifier: MIT
// Canonical encodings of the secp256k1 values of a proof (all big-endian):
//   Point          33 bytes, 0x02/0x03 by the parity of y, then x. Decoding
//                  rejects any other prefix, x >= p and x off the curve.
//   NonZeroScalar  32 bytes; decoding reduces mod n and rejects zero.
//   Signature      64 bytes, r then s, read at once; decoding rejects r or s
//                  outside 1..n-1 (no reduction).
// A rejected element is Error::other(InvalidEncoding(...)) with one of the
// texts below. Decoding is variable-time: encodings are public.
#pragma once

#include <cstddef>
#include <vector>

#include "consensus/framework.h"
#include "crypto/secp256k1/ecdsa.h"
#include "crypto/secp256k1/point.h"
#include "crypto/secp256k1/scalar.h"

namespace consensus {

inline constexpr const char kSecpPointRejected[] =
    "secp256k1 point is not a valid compressed point";
inline constexpr const char kSecpScalarRejected[] =
    "secp256k1 scalar reduces to zero";
inline constexpr const char kSignatureRRejected[] =
    "ECDSA signature r is not in 1..n-1";
inline constexpr const char kSignatureSRejected[] =
    "ECDSA signature s is not in 1..n-1";

template <>
struct Codec<crypto::secp256k1::Point> {
  static EncodeResult consensus_encode(const crypto::secp256k1::Point& point,
                                       Writer& writer);
  static DecodeResult<crypto::secp256k1::Point> consensus_decode(
      Reader& reader);
  // `count` points one after the other, as consensus_decode would read them
  // (the first short read or rejected point fails the list), parsed in runs
  // of 256 (Batch::decode_batch_vartime). Reserves exactly `count`
  // first.
  static DecodeResult<std::vector<crypto::secp256k1::Point>>
  consensus_decode_all(Reader& reader, std::size_t count);
};

template <>
struct Codec<crypto::secp256k1::NonZeroScalar> {
  static EncodeResult consensus_encode(
      const crypto::secp256k1::NonZeroScalar& scalar, Writer& writer);
  static DecodeResult<crypto::secp256k1::NonZeroScalar> consensus_decode(
      Reader& reader);
};

template <>
struct Codec<crypto::secp256k1::Signature> {
  static EncodeResult consensus_encode(
      const crypto::secp256k1::Signature& signature, Writer& writer);
  static DecodeResult<crypto::secp256k1::Signature> consensus_decode(
      Reader& reader);
};

}  // namespace consensus
