// SPDX-License-Identifier: MIT
// G_p and H_p (hashed to each curve), their tables, and the bit weights 2^i
// of generators.h.
#include "crypto/dleq/generators.h"

#include <array>
#include <vector>

#include "crypto/dleq/fixed_tables.h"
#include "crypto/dleq/u256.h"
#include "crypto/hash/keccak256.h"
#include "crypto/hash/sha256.h"
#include "diagnostics/fatal.h"
#include "diagnostics/texts.h"
#include "util/published.h"

namespace crypto::dleq {

namespace {

// Derives a second generator for each curve by hashing the encoding of the standard one, then
// serves the tables and powers of two used with them. Points and tables are function-local
// statics: the first call builds one, concurrent first calls wait for it, and later calls return
// the same object. Since tables obtain their generator through its accessor, it is always ready
// before they are built.
ed25519::Point derive_G_p() {
  const auto compressed_B = ed25519::Point::base().compress();
  const auto digest = hash::keccak256(compressed_B);
  // Multiplying by the cofactor 8 removes any small-order component a hashed point may have,
  // leaving a point in the prime-order subgroup of B.
  return diagnostics::unwrap(ed25519::Point::decompress_vartime(digest))
      .mul_by_cofactor();
}

secp256k1::Point derive_H_p() {
  const auto& G = secp256k1::Point::generator();
  std::array<std::uint8_t, 65> uncompressed{};
  uncompressed[0] = 0x04;
  const auto x = G.x_bytes();
  const auto y = G.y_bytes();
  std::copy(x.begin(), x.end(), uncompressed.begin() + 1);
  std::copy(y.begin(), y.end(), uncompressed.begin() + 33);
  const auto digest = hash::sha256(uncompressed);
  std::array<std::uint8_t, 33> candidate{};
  candidate[0] = 0x02;
  std::copy(digest.begin(), digest.end(), candidate.begin() + 1);
  auto point = secp256k1::Point::parse_compressed_vartime(candidate);
  if (!point)
    diagnostics::panic(diagnostics::texts::kAlternateBasepointInvalid);
  return *point;
}

}  // namespace

// Each value below is made on first use and published without a lock
// (util/published.h), so that a fork during another thread's first proof
// never leaves the child waiting on a half-made one.

const ed25519::Point& G_p() {
  static constinit util::Published<ed25519::Point> g;
  return g.get(derive_G_p);
}

const secp256k1::Point& H_p() {
  static constinit util::Published<secp256k1::Point> h;
  return h.get(derive_H_p);
}

const ed25519::FixedBase& G_p_table() {
  static constinit util::Published<ed25519::FixedBase> table;
  return table.get([] { return ed25519::FixedBase(G_p(), Tables::ct); });
}

const ed25519::FixedBase& G_p_vartime_table() {
  // Computed ahead of time (fixed_tables.h).
  static constinit util::Published<ed25519::FixedBase> table;
  return table.get([] {
    return ed25519::FixedBase(G_p(),
                              {detail::kGpVartimeWords, detail::kGpLaneWords});
  });
}

const secp256k1::FixedBase& H_p_table() {
  static constinit util::Published<secp256k1::FixedBase> table;
  return table.get([] { return secp256k1::FixedBase(H_p(), Tables::ct); });
}

const secp256k1::FixedBase& H_p_vartime_table() {
  // Computed ahead of time (fixed_tables.h).
  static constinit util::Published<secp256k1::FixedBase> table;
  return table.get(
      [] { return secp256k1::FixedBase(H_p(), detail::kHpVartimeWords); });
}

const ed25519::Point& ed_weight_point(std::size_t i) {
  // Successive doublings of B: public data, built once.
  static constinit util::Published<std::vector<ed25519::Point>> table;
  return table
      .get([] {
        std::vector<ed25519::Point> t;
        t.reserve(kSecretBits);
        t.push_back(ed25519::Point::base());
        for (std::size_t k = 1; k < kSecretBits; ++k)
          t.push_back(t.back().dbl());
        return t;
      })
      .at(i);
}

const secp256k1::Point& secp_weight_point(std::size_t i) {
  static constinit util::Published<std::vector<secp256k1::Point>> table;
  return table
      .get([] {
        return secp256k1::doublings_vartime(secp256k1::Point::generator(),
                                            kSecretBits);
      })
      .at(i);
}

ed25519::Scalar ed_weight(std::size_t i) {
  // 2^i < l for every index used, so the bytes are taken without reduction.
  return diagnostics::unwrap(ed25519::Scalar::from_canonical_bytes(
      U256::pow2(static_cast<unsigned>(i)).to_le_bytes()));
}

secp256k1::NonZeroScalar secp_weight(std::size_t i) {
  auto s = secp256k1::Scalar::from_bytes_checked(
      U256::pow2(static_cast<unsigned>(i)).to_be_bytes());
  if (!s) diagnostics::panic(diagnostics::texts::kGreaterThanOrder);
  return diagnostics::unwrap(secp256k1::NonZeroScalar::from(*s));
}

}  // namespace crypto::dleq
