// SPDX-License-Identifier: MIT
// The public keys of keys.h.
#include "crypto/dleq/keys.h"

#include <algorithm>

#include "crypto/ed25519/batch/batch.h"
#include "crypto/secp256k1/batch/batch.h"
#include "diagnostics/fatal.h"
#include "diagnostics/texts.h"
#include "util/ct_check.h"
#include "util/secret.h"

namespace crypto::dleq {

SecretScalars SecretScalars::from(std::span<const std::uint8_t, 32> x) {
  util::Secret<std::array<std::uint8_t, 32>> x_be;
  // Scalar::from_bytes_reduced takes big-endian bytes while x is little-endian, so x = 1 moves its
  // 0x01 from byte 0 to byte 31. Without the reversal the two scalars would stand for different
  // integers.
  std::reverse_copy(x.begin(), x.end(), x_be->begin());
  auto secp = secp256k1::NonZeroScalar::from(
      secp256k1::Scalar::from_bytes_reduced(*x_be));
  // The test is on x mod n, so a non-zero x that is a multiple of n stops here too.
  if (!secp) diagnostics::panic(diagnostics::texts::kSecretIsZero);
  return {ed25519::Scalar::from_bytes_mod_order(x), std::move(*secp)};
}

PublicKeys PublicKeys::of(const SecretScalars& x) {
  ed25519::Point ed;
  ed25519::Batch::mul_ct(ed25519::Batch::generator_ct(), std::span(&x.ed, 1),
                         std::span(&ed, 1));
  std::array<secp256k1::CtProduct, 1> product;
  secp256k1::Batch::mul_ct(secp256k1::Batch::generator_ct(),
                           std::span(&x.secp.scalar(), 1), product);
  // Public: x·G is the secp256k1 key.
  util::ct_declassify(&product, sizeof product);
  return {ed, diagnostics::unwrap(product[0].to_point_vartime())};
}

std::optional<PublicKeys> PublicKeys::of(const CommitmentSums& sums) {
  const std::optional<secp256k1::Point> secp = sums.secp().point();
  // Only the secp256k1 sum can lack a point: the Ed25519 identity is an ordinary Point and passes
  // through.
  if (!secp) return std::nullopt;
  return PublicKeys{sums.ed(), *secp};
}

SecpUncompressed secp256k1_uncompressed(std::span<const std::uint8_t, 32> x,
                                        std::span<const std::uint8_t, 32> y) {
  SecpUncompressed out;
  // Layout of the 65 bytes: prefix at 0, x at 1..32, y at 33..64. The coordinates are copied as
  // given, with no curve check.
  out[0] = 0x04;
  std::copy(x.begin(), x.end(), out.begin() + 1);
  std::copy(y.begin(), y.end(), out.begin() + 33);
  return out;
}

SecpUncompressed PublicKeys::secp256k1_uncompressed() const {
  // The qualifier is needed: inside the class the member of the same name hides the free function.
  return dleq::secp256k1_uncompressed(secp256k1_x(), secp256k1_y());
}

PublicKeys::Differences PublicKeys::compare(
    std::span<const std::uint8_t, 32> ed25519,
    const secp256k1::Point& secp256k1) const {
  const auto mine = ed25519_bytes();
  return {!std::equal(mine.begin(), mine.end(), ed25519.begin()),
          !(secp == secp256k1)};
}

std::optional<ed25519::Point> parse_ed25519_key(
    std::span<const std::uint8_t, 32> bytes) {
  auto point = ed25519::Point::decompress_vartime(bytes);
  if (!point) return std::nullopt;
  const auto again = point->compress();
  // Recompressing writes y reduced mod p, so bytes that decoded from an unreduced y, such as p + 1
  // taken as 1, no longer match and are refused.
  if (!std::equal(again.begin(), again.end(), bytes.begin()))
    return std::nullopt;
  return point;
}

// The uncompressed form is parsed as the compressed form of its x with the
// parity of its y, whose y must then be the given one: that is exactly a
// point of the curve with x, y < p.
std::optional<secp256k1::Point> parse_secp256k1_key(
    std::span<const std::uint8_t> bytes) {
  if (bytes.size() == 33)
    return secp256k1::Point::parse_compressed_vartime(bytes.first<33>());
  // The length is tested first, so an empty span never reaches bytes[0].
  if (bytes.size() != 65 || bytes[0] != 4) return std::nullopt;
  secp256k1::Compressed compressed;
  // y is big-endian, so bytes[64] holds its lowest bit: a last byte of 0x07 gives prefix 3, 0x08
  // gives 2. The roots y and p − y differ in parity because p is odd, so the prefix selects one.
  compressed[0] = static_cast<std::uint8_t>(2 | (bytes[64] & 1));
  std::copy(bytes.begin() + 1, bytes.begin() + 33, compressed.begin() + 1);
  auto point = secp256k1::Point::parse_compressed_vartime(compressed);
  if (!point) return std::nullopt;
  const auto y = point->y_bytes();
  // Parity alone would let a wrong y with the right last bit through; comparing all 32 bytes
  // refuses it.
  if (!std::equal(y.begin(), y.end(), bytes.begin() + 33)) return std::nullopt;
  return point;
}

}  // namespace crypto::dleq
