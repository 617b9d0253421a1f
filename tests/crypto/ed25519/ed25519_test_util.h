// SPDX-License-Identifier: MIT
// Shared helpers of the edwards25519 tests: hex, the small-order table, seeded
// random scalars and points (libsodium as the oracle), and a reference
// double-and-add multiplication built only from + and dbl().
#pragma once

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/ed25519/point.h"
#include "crypto/ed25519/scalar.h"
#include "support/vectors.h"

namespace ed25519_test {

using crypto::ed25519::Point;
using crypto::ed25519::Scalar;
using Bytes32 = std::array<std::uint8_t, 32>;

inline Bytes32 bytes32(std::string_view hex) {
  const auto v = test_support::from_hex(hex);
  if (v.size() != 32) throw std::invalid_argument("expected 32 bytes");
  Bytes32 out;
  std::copy(v.begin(), v.end(), out.begin());
  return out;
}

inline std::string hex(const Bytes32& b) { return test_support::to_hex(b); }

inline Point decode(std::string_view hex_bytes) {
  const auto p = Point::decompress_vartime(bytes32(hex_bytes));
  if (!p) throw std::invalid_argument("not a point: " + std::string(hex_bytes));
  return *p;
}

inline Scalar scalar(std::string_view hex_le) {
  return Scalar::from_bytes_mod_order(bytes32(hex_le));
}

// l, little-endian.
inline constexpr std::string_view kOrderHex =
    "edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010";

// n · p for the little-endian integer n, by plain double-and-add.
inline Point naive_mul(std::span<const std::uint8_t> n, const Point& p) {
  Point r = Point::identity();
  for (std::size_t i = n.size() * 8; i-- > 0;) {
    r = r.dbl();
    if ((n[i / 8] >> (i % 8)) & 1) r = r + p;
  }
  return r;
}
inline Point naive_mul(const Scalar& s, const Point& p) {
  return naive_mul(s.to_bytes(), p);
}
inline Point times_order(const Point& p) {
  return naive_mul(bytes32(kOrderHex), p);
}

// Randomness from the replayable test seed.
class Rng {
 public:
  Rng() : gen_(test_support::test_seed()) {
    if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
  }
  template <std::size_t N>
  std::array<std::uint8_t, N> bytes() {
    std::array<std::uint8_t, N> out;
    for (auto& b : out) b = static_cast<std::uint8_t>(gen_());
    return out;
  }
  Scalar scalar() { return Scalar::from_bytes_mod_order_wide(bytes<64>()); }
  // A uniformly random point of the prime-order subgroup, as libsodium
  // encodes it.
  Bytes32 point_bytes() {
    Bytes32 out;
    const Scalar s = scalar();
    if (crypto_scalarmult_ed25519_base_noclamp(out.data(),
                                               s.to_bytes().data()) != 0)
      throw std::runtime_error("libsodium refused a random scalar");
    return out;
  }

 private:
  std::mt19937_64 gen_;
};

// The small-order table (ed25519_small_order_and_noncanonical.json), read
// once.
inline const test_support::Json& small_order_table() {
  static const test_support::Json table =
      test_support::read_json_file("ed25519_small_order_and_noncanonical.json");
  return table;
}

// An "order" entry of that table as text: "1".."8", "L" or "mixed" (the table
// writes the small orders as numbers).
inline std::string order_text(const test_support::Json& order) {
  return order.type() == test_support::Json::Type::kNumber
             ? std::to_string(order.integer())
             : order.str();
}

// The identity, the eight small-order points, mixed-order points, the base
// point and random ones.
inline std::vector<Point> edge_points(Rng& rng) {
  std::vector<Point> v = {Point::identity(), Point::base()};
  for (const test_support::Json& obj :
       small_order_table()["small_order_points"].array())
    v.push_back(decode(obj["encoding"].str()));
  const Point r = decode(hex(rng.point_bytes()));
  v.push_back(r);
  v.push_back(r + v[5]);
  v.push_back(-r + v[3]);
  v.push_back(decode(hex(rng.point_bytes())));
  return v;
}

}  // namespace ed25519_test
