// SPDX-License-Identifier: MIT
// Canonical encodings of the Ed25519 values of a proof (little-endian):
//   Point   32 bytes, compressed Edwards-Y. Decoding takes y mod p (so
//           non-canonical y >= p is accepted), ignores the sign bit when
//           x = 0, and rejects only a y with no matching x. No subgroup,
//           identity or canonicity test.
//   Scalar  32 bytes; decoding reduces any 32 bytes mod l.
// A rejected point is Error::other(InvalidEncoding(kEdPointRejected)).
// Decoding is variable-time (encodings are public); encoding is the
// constant-time compression.
#pragma once

#include "consensus/framework.h"
#include "crypto/ed25519/point.h"
#include "crypto/ed25519/scalar.h"

namespace consensus {

inline constexpr const char kEdPointRejected[] =
    "Ed25519 point does not decompress";

template <>
struct Codec<crypto::ed25519::Point> {
  static EncodeResult consensus_encode(const crypto::ed25519::Point& point,
                                       Writer& writer);
  // The points one after the other, compressed with one field inversion.
  static EncodeResult consensus_encode_all(
      std::span<const crypto::ed25519::Point> points, Writer& writer);
  static DecodeResult<crypto::ed25519::Point> consensus_decode(Reader& reader);
  // `count` points one after the other, decompressed in runs (batch.h): the
  // same list, first error and reader position as `count` single decodes.
  static DecodeResult<std::vector<crypto::ed25519::Point>> consensus_decode_all(
      Reader& reader, std::size_t count);
};

template <>
struct Codec<crypto::ed25519::Scalar> {
  static EncodeResult consensus_encode(const crypto::ed25519::Scalar& scalar,
                                       Writer& writer);
  static DecodeResult<crypto::ed25519::Scalar> consensus_decode(Reader& reader);
};

}  // namespace consensus
