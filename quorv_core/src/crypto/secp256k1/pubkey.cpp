// SPDX-License-Identifier: MIT
// The conversions of pubkey.h, through libsecp256k1's 65-byte uncompressed
// form (its key type is opaque).
#include "crypto/secp256k1/pubkey.h"

#include "crypto/secp256k1/context.h"
#include "crypto/secp256k1/group.h"
#include "diagnostics/fatal.h"

namespace crypto::secp256k1::detail {

// The key is built by way of bytes: prefix at 0, x at 1 to 32, y at 33 to 64, which the library's
// parser reads back into its opaque type.
secp256k1_pubkey to_pubkey(const Point& p) {
  const Ge g = ge_from_point(p);
  std::array<std::uint8_t, 65> full;
  full[0] = 0x04;
  fe_get_b32(full.data() + 1, g.x);
  fe_get_b32(full.data() + 33, g.y);
  secp256k1_pubkey pk;
  const int ok =
      secp256k1_ec_pubkey_parse(context(), &pk, full.data(), full.size());
  // A Point is on the curve with both coordinates below p, so a refusal means a broken invariant
  // rather than bad input.
  diagnostics::expect(ok == 1, "libsecp256k1: refused a point of the curve");
  return pk;
}

Point from_pubkey(const secp256k1_pubkey& pk) {
  std::array<std::uint8_t, 65> full;
  // In and out: the call reads the buffer's capacity here and replaces it with the length written,
  // which must again be 65.
  std::size_t len = full.size();
  const int ok = secp256k1_ec_pubkey_serialize(context(), full.data(), &len,
                                               &pk, SECP256K1_EC_UNCOMPRESSED);
  diagnostics::expect(ok == 1 && len == full.size(),
                      "libsecp256k1: serialisation failed");
  Ge g;
  // libsecp256k1 writes canonical coordinates of a point of the curve.
  (void)fe_set_b32(g.x, full.data() + 1);
  (void)fe_set_b32(g.y, full.data() + 33);
  // A valid libsecp256k1 key cannot stand for infinity, so the flag is constant.
  g.infinity = false;
  return PointAccess::make(g);
}

std::optional<secp256k1_pubkey> parse_uncompressed_vartime(
    std::span<const std::uint8_t, 65> bytes) {
  secp256k1_pubkey pk;
  // Here a refusal is an ordinary result, unlike in to_pubkey: the bytes may hold a y that is no
  // square root of x^3 + 7.
  if (secp256k1_ec_pubkey_parse(context(), &pk, bytes.data(), bytes.size()) !=
      1)
    return std::nullopt;
  return pk;
}

}  // namespace crypto::secp256k1::detail
