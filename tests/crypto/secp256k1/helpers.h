// SPDX-License-Identifier: MIT
// Shared helpers of the secp256k1 tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "crypto/secp256k1/point.h"
#include "crypto/secp256k1/scalar.h"
#include "support/vectors.h"

namespace secp_test {

using crypto::secp256k1::Compressed;
using crypto::secp256k1::MaybePoint;
using crypto::secp256k1::NonZeroScalar;
using crypto::secp256k1::Point;
using crypto::secp256k1::Scalar;
using test_support::Json;

// Turns hex into exactly N bytes and throws on any other length, so a mistyped constant stops the
// test instead of being cut or padded. For instance, fixed_hex<33> needs 66 digits.
template <std::size_t N>
std::array<std::uint8_t, N> fixed_hex(std::string_view hex) {
  const auto v = test_support::from_hex(hex);
  if (v.size() != N)
    throw std::runtime_error("wrong length: " + std::string(hex));
  std::array<std::uint8_t, N> out;
  std::copy(v.begin(), v.end(), out.begin());
  return out;
}

inline std::string hex(std::span<const std::uint8_t> bytes) {
  return test_support::to_hex(bytes.data(), bytes.size());
}

// A point from a 33-byte compressed hex form that must be valid.
inline Point point(std::string_view compressed_hex) {
  const auto p = Point::parse_compressed_vartime(fixed_hex<33>(compressed_hex));
  if (!p)
    throw std::runtime_error("not a point: " + std::string(compressed_hex));
  return *p;
}

// Parses 64 big-endian hex digits through the checked parser: a value of n or above throws here,
// whereas TestRng::scalar() reduces it.
inline Scalar scalar(std::string_view be_hex) {
  const auto s = Scalar::from_bytes_checked(fixed_hex<32>(be_hex));
  if (!s) throw std::runtime_error("not a scalar: " + std::string(be_hex));
  return *s;
}

// Deterministic per-test randomness, replayable through $QUORV_TEST_SEED.
class TestRng {
 public:
  TestRng() : rng_(test_support::test_seed()) {}

  std::array<std::uint8_t, 32> bytes32() {
    std::array<std::uint8_t, 32> out;
    for (std::size_t i = 0; i < 32; i += 8) {
      const std::uint64_t w = rng_();
      // Shifts fix the byte order as least significant first, so a seed gives the same bytes on
      // hosts of either endianness.
      for (std::size_t j = 0; j < 8; ++j)
        out[i + j] = static_cast<std::uint8_t>(w >> (8 * j));
    }
    return out;
  }
  // Uniform-looking bytes, but with whole 64-bit limbs forced to 0 or to all
  // ones now and then, which is where carries and reductions go wrong.
  std::array<std::uint8_t, 32> edgy_bytes32() {
    auto out = bytes32();
    for (std::size_t limb = 0; limb < 4; ++limb) {
      // Of the eight picks, 0 clears the limb, 1 fills it with ones and 2 to 7 leave it random, so
      // about one limb in four is forced.
      const std::uint64_t pick = rng_() % 8;
      if (pick < 2) {
        for (std::size_t j = 0; j < 8; ++j)
          out[8 * limb + j] = pick == 0 ? 0x00 : 0xff;
      }
    }
    return out;
  }
  // Edgy bytes can encode a value of n or above, such as four limbs of ones, hence the reducing
  // conversion. The result may be zero; callers that cannot take zero use nonzero().
  Scalar scalar() { return Scalar::from_bytes_reduced(edgy_bytes32()); }
  NonZeroScalar nonzero() {
    // Draws again on zero, which does turn up: all four limbs are cleared about once in 4096
    // draws.
    while (true) {
      if (auto k = NonZeroScalar::from(scalar())) return *k;
    }
  }
  std::uint64_t next() { return rng_(); }

 private:
  std::mt19937_64 rng_;
};

// points.json of tiny-secp256k1, parsed once.
inline const Json& points_fixtures() {
  // The static is initialised on the first call and lives until the program exits, so references
  // into it stay usable across tests.
  static const Json fixtures = test_support::read_json_file("points.json");
  return fixtures;
}

// Infinity has no compressed form and maps to nullopt, the same shape as the batch outputs, so
// tests can compare the two directly. The check must come before point() is dereferenced.
inline std::optional<Compressed> encode(const MaybePoint& p) {
  if (p.is_infinity()) return std::nullopt;
  return p.point()->serialize_compressed();
}

inline Scalar from_hex(const char* hex) { return scalar(hex); }

// Scalars where digits, chunks, carries and the endomorphism split turn:
// 0, 1, 2, n - 1, n - 2, 2^64 ± 1, 2^128, 2^192 - 1, 2^255 ± 1, (n - 1)/2
// and its neighbours, λ, λ ± 1, and the all-8 radix-16 pattern.
inline std::vector<Scalar> edge_scalars() {
  std::vector<Scalar> s = {Scalar::zero(), Scalar::one(),
                           Scalar::one() + Scalar::one()};
  // Each string must be 64 digits and below n, or from_hex throws.
  for (const char* hex : {
           "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140",
           "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd036413f",
           "000000000000000000000000000000000000000000000000ffffffffffffffff",
           "0000000000000000000000000000000000000000000000010000000000000001",
           "0000000000000000000000000000000100000000000000000000000000000000",
           "0000000000000000ffffffffffffffffffffffffffffffffffffffffffffffff",
           "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
           "8000000000000000000000000000000000000000000000000000000000000000",
           "8000000000000000000000000000000000000000000000000000000000000001",
           "7fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a0",
           "7fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a1",
           "5363ad4cc05c30e0a5261c028812645a122e22ea20816678df02967c1b23bd72",
           "5363ad4cc05c30e0a5261c028812645a122e22ea20816678df02967c1b23bd73",
           "8888888888888888888888888888888888888888888888888888888888888888",
           "7888888888888888888888888888888888888888888888888888888888888888",
       })
    s.push_back(from_hex(hex));
  return s;
}

// The fixture of the batch multipliers' tests.
class MultiplyTest : public testing::Test {
 protected:
  // The scalar is nonzero modulo the generator's prime order, so the product is never infinity and
  // fits a Point.
  Point random_point() { return mul_base(rng_.nonzero()); }
  // The 18 edge scalars come first in a fixed order, then the random ones: scalars(40) returns 58.
  // Tests that index into the list depend on this order.
  std::vector<Scalar> scalars(std::size_t random_count) {
    std::vector<Scalar> s = edge_scalars();
    for (std::size_t i = 0; i < random_count; ++i) s.push_back(rng_.scalar());
    return s;
  }
  // Shared by random_point() and scalars(), so reordering their calls changes the inputs that a
  // given seed produces.
  TestRng rng_;
};

}  // namespace secp_test
