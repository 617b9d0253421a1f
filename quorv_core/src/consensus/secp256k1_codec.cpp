// SPDX-License-Identifier: MIT
// The secp256k1 element codecs of secp256k1_codec.h: points, non-zero
// scalars and ECDSA signatures.
#include "consensus/secp256k1_codec.h"

#include <array>
#include <span>

#include "crypto/secp256k1/batch/batch.h"

namespace consensus {

using crypto::secp256k1::NonZeroScalar;
using crypto::secp256k1::Point;
using crypto::secp256k1::Scalar;
using crypto::secp256k1::Signature;

// Turns secp256k1 elements into fixed-size byte strings and back. Each decoder first takes all of
// an element's bytes, passing a short read on unchanged, and only then judges the value, so a
// rejected element leaves the reader just past its bytes.
EncodeResult Codec<Point>::consensus_encode(const Point& point,
                                            Writer& writer) {
  return writer.write_all(point.serialize_compressed());
}

DecodeResult<Point> Codec<Point>::consensus_decode(Reader& reader) {
  auto bytes = read_array<33>(reader);
  if (!bytes) return util::Unexpected(std::move(bytes).error());
  auto point = Point::parse_compressed_vartime(*bytes);
  if (!point) return util::Unexpected(invalid_encoding(kSecpPointRejected));
  return *std::move(point);
}

DecodeResult<std::vector<Point>> Codec<Point>::consensus_decode_all(
    Reader& reader, std::size_t count) {
  // If element 300 is bad, it is the 45th of the second run: the reader ends at start + 33 * 45,
  // which is 33 * 301 bytes into the list, as after 301 single decodes.
  return decode_in_runs<Point, 33>(
      reader, count, crypto::secp256k1::Batch::decode_batch_vartime,
      [] { return invalid_encoding(kSecpPointRejected); });
}

EncodeResult Codec<NonZeroScalar>::consensus_encode(const NonZeroScalar& scalar,
                                                    Writer& writer) {
  return writer.write_all(scalar.to_bytes());
}

DecodeResult<NonZeroScalar> Codec<NonZeroScalar>::consensus_decode(
    Reader& reader) {
  auto bytes = read_array<32>(reader);
  if (!bytes) return util::Unexpected(std::move(bytes).error());
  // Reduction comes before the zero test, so the bytes of 0 and of n are both rejected, while n +
  // 1 decodes to 1 and would encode back to different bytes.
  auto scalar = NonZeroScalar::from(Scalar::from_bytes_reduced(*bytes));
  if (!scalar) return util::Unexpected(invalid_encoding(kSecpScalarRejected));
  return *std::move(scalar);
}

EncodeResult Codec<Signature>::consensus_encode(const Signature& signature,
                                                Writer& writer) {
  auto r = writer.write_all(signature.r.to_bytes());
  if (!r) return r;
  auto s = writer.write_all(signature.s.to_bytes());
  if (!s) return s;
  return *r + *s;
}

namespace {

// r or s of a signature: 1 <= value < n, taken as it is.
std::optional<NonZeroScalar> signature_half(
    std::span<const std::uint8_t, 32> bytes) {
  // Reducing here instead would let n + 1 pass as 1 and give one signature several encodings.
  const auto value = Scalar::from_bytes_checked(bytes);
  if (!value) return std::nullopt;
  return NonZeroScalar::from(*value);
}

}  // namespace

DecodeResult<Signature> Codec<Signature>::consensus_decode(Reader& reader) {
  // Both halves are read before either is checked, so a 40-byte input fails as a short read even
  // if its r is invalid.
  auto bytes = read_array<64>(reader);
  if (!bytes) return util::Unexpected(std::move(bytes).error());
  const std::span<const std::uint8_t, 64> all(*bytes);
  auto r = signature_half(all.first<32>());
  if (!r) return util::Unexpected(invalid_encoding(kSignatureRRejected));
  auto s = signature_half(all.last<32>());
  if (!s) return util::Unexpected(invalid_encoding(kSignatureSRejected));
  return Signature{*std::move(r), *std::move(s)};
}

}  // namespace consensus
