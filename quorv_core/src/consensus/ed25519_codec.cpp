// The Ed25519 element codecs of ed25519_codec.h: points and scalars.
#include "consensus/ed25519_codec.h"

#include <algorithm>
#include <optional>

#include "crypto/ed25519/vector/batch.h"

namespace consensus {

using crypto::ed25519::Point;
using crypto::ed25519::Scalar;

EncodeResult Codec<Point>::consensus_encode(const Point& point,
                                            Writer& writer) {
  return writer.write_all(point.compress());
}

EncodeResult Codec<Point>::consensus_encode_all(std::span<const Point> points,
                                                Writer& writer) {
  std::vector<std::array<std::uint8_t, 32>> compressed(points.size());
  crypto::ed25519::compress_batch(points, compressed);
  std::size_t written = 0;
  for (const auto& bytes : compressed) {
    auto n = writer.write_all(bytes);
    if (!n) return n;
    written += *n;
  }
  return written;
}

DecodeResult<Point> Codec<Point>::consensus_decode(Reader& reader) {
  auto bytes = read_array<32>(reader);
  if (!bytes) return util::Unexpected(std::move(bytes).error());
  auto point = Point::decompress_vartime(*bytes);
  if (!point) return util::Unexpected(invalid_encoding(kEdPointRejected));
  return *std::move(point);
}

DecodeResult<std::vector<Point>> Codec<Point>::consensus_decode_all(
    Reader& reader, std::size_t count) {
  // Runs of at most kRun encodings: enough for the lanes, little memory for
  // a list that announces 65535 entries and holds few.
  constexpr std::size_t kRun = 256;
  std::vector<Point> list;
  list.reserve(count);
  std::vector<std::array<std::uint8_t, 32>> run;
  std::vector<std::optional<Point>> points;
  while (list.size() < count) {
    const std::size_t start = reader.position();
    const std::size_t want = std::min(kRun, count - list.size());
    std::optional<Error> short_read;
    run.clear();
    while (run.size() < want) {
      auto bytes = read_array<32>(reader);
      if (!bytes) {
        short_read = std::move(bytes).error();
        break;
      }
      run.push_back(*bytes);
    }
    points.resize(run.size());
    crypto::ed25519::decompress_batch_vartime(run, points);
    for (std::size_t i = 0; i < run.size(); ++i) {
      if (!points[i]) {
        // Where a single decode of this element would have left the reader.
        reader.set_position(start + 32 * (i + 1));
        return util::Unexpected(invalid_encoding(kEdPointRejected));
      }
      list.push_back(*points[i]);
    }
    if (short_read) return util::Unexpected(*std::move(short_read));
  }
  return list;
}

EncodeResult Codec<Scalar>::consensus_encode(const Scalar& scalar,
                                             Writer& writer) {
  return writer.write_all(scalar.to_bytes());
}

DecodeResult<Scalar> Codec<Scalar>::consensus_decode(Reader& reader) {
  auto bytes = read_array<32>(reader);
  if (!bytes) return util::Unexpected(std::move(bytes).error());
  return Scalar::from_bytes_mod_order(*bytes);
}

}  // namespace consensus
