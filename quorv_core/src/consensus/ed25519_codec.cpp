// SPDX-License-Identifier: MIT
// The Ed25519 element codecs of ed25519_codec.h: points and scalars.
#include "consensus/ed25519_codec.h"

#include "crypto/ed25519/batch/batch.h"

namespace consensus {

using crypto::ed25519::Point;
using crypto::ed25519::Scalar;

EncodeResult Codec<Point>::consensus_encode(const Point& point,
                                            Writer& writer) {
  return writer.write_all(point.compress());
}

// Compresses all the points in one batch before the first write, then writes 32 bytes for each
// with no count in front, so consensus_decode_all has to be given the count. Three points return
// 96, an empty span 0.
EncodeResult Codec<Point>::consensus_encode_all(std::span<const Point> points,
                                                Writer& writer) {
  std::vector<std::array<std::uint8_t, 32>> compressed(points.size());
  crypto::ed25519::compress_batch(points, compressed);
  std::size_t written = 0;
  for (const auto& bytes : compressed) {
    auto n = writer.write_all(bytes);
    // Points written before the failure stay in the writer; their byte count is not returned.
    if (!n) return n;
    written += *n;
  }
  return written;
}

DecodeResult<Point> Codec<Point>::consensus_decode(Reader& reader) {
  auto bytes = read_array<32>(reader);
  // A short read keeps the reader's own error, distinct from the one for 32 bytes that are no
  // accepted point.
  if (!bytes) return util::Unexpected(std::move(bytes).error());
  auto point = Point::decompress_vartime(*bytes);
  if (!point) return util::Unexpected(invalid_encoding(kEdPointRejected));
  return *std::move(point);
}

DecodeResult<std::vector<Point>> Codec<Point>::consensus_decode_all(
    Reader& reader, std::size_t count) {
  // A rejected point gives the same error here as in consensus_decode.
  return decode_in_runs<Point, 32>(
      reader, count, crypto::ed25519::Batch::decode_batch_vartime,
      [] { return invalid_encoding(kEdPointRejected); });
}

EncodeResult Codec<Scalar>::consensus_encode(const Scalar& scalar,
                                             Writer& writer) {
  return writer.write_all(scalar.to_bytes());
}

DecodeResult<Scalar> Codec<Scalar>::consensus_decode(Reader& reader) {
  auto bytes = read_array<32>(reader);
  if (!bytes) return util::Unexpected(std::move(bytes).error());
  // Reduces rather than refuses: the group order plus 5 decodes as 5, so only a failed read is an
  // error.
  return Scalar::from_bytes_mod_order(*bytes);
}

}  // namespace consensus
