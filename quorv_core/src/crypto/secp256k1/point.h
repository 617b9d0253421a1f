// SPDX-License-Identifier: MIT
// Points of the secp256k1 group. A point keeps its normalised affine
// coordinates in this layer's own field form; the products by single scalars
// and the ECDSA code run libsecp256k1, through the seam of pubkey.h, and this
// header does not expose <secp256k1.h>.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "crypto/secp256k1/scalar.h"

namespace crypto::secp256k1 {

namespace detail {
struct PointAccess;
}

// The 33-byte SEC 1 compressed form of a point.
using Compressed = std::array<std::uint8_t, 33>;

// A point on the curve, never the point at infinity: it can only come from a
// successful decode or from operations that cannot give infinity.
class Point {
 public:
  // G, the generator of SEC 2.
  static const Point& generator();
  // Exactly the 33-byte compressed SEC 1 form: prefix 0x02 (even y) or 0x03
  // (odd y), then x < p big-endian with x^3 + 7 a square mod p. nullopt
  // otherwise. Variable-time (its input is public).
  static std::optional<Point> parse_compressed_vartime(
      std::span<const std::uint8_t, 33> bytes);
  std::array<std::uint8_t, 33> serialize_compressed() const;
  std::array<std::uint8_t, 32> x_bytes() const;  // affine x, big-endian
  std::array<std::uint8_t, 32> y_bytes() const;  // affine y, big-endian
  Point negate() const;
  friend bool operator==(const Point& a, const Point& b);
  // choice ? b : a, constant-time, for choice 0 or 1 (non-zero counts as 1).
  static Point select(const Point& a, const Point& b, std::uint8_t choice);

 private:
  friend struct detail::PointAccess;
  Point() = default;

  // Affine x and y below p, in field.h's storage form (four 64-bit words
  // each, least significant first); always a point of the curve.
  std::array<std::uint64_t, 4> x_, y_;
};

// A point or the point at infinity: sums and ring terms.
class MaybePoint {
 public:
  MaybePoint() = default;                // infinity
  MaybePoint(const Point& p) : p_(p) {}  // NOLINT: implicit on purpose
  bool is_infinity() const { return !p_.has_value(); }
  const std::optional<Point>& point() const { return p_; }
  // Variable-time group law.
  friend MaybePoint operator+(const MaybePoint& a, const MaybePoint& b);
  friend MaybePoint operator-(const MaybePoint& a, const MaybePoint& b);
  friend bool operator==(const MaybePoint& a, const MaybePoint& b);

 private:
  std::optional<Point> p_;
};

// k·G: the product computed in constant time (libsecp256k1's blinded
// generator multiplication); turning it into a Point (libsecp256k1's
// serialisation) branches on its coordinates, so it is for products that are
// public once made. Nothing declassifies the product: under the
// constant-time harness a secret k is reported (secret products: the
// batches of batch_ct.h, declassified where they are published).
Point mul_base(const NonZeroScalar& k);
// k·G, constant-time except that k == 0 shows (it gives infinity).
MaybePoint mul_base(const Scalar& k);
// k·p, the product computed in constant time in k (the ECDH multiplier)
// except that k == 0 shows (it gives infinity). p must be public: libsecp256k1
// takes it through its variable-time parser. Turning the product into a Point
// (a range check, point_from_ge_vartime) branches on its coordinates, so it is
// for products that are public once made; not used on secrets.
MaybePoint mul(const Scalar& k, const Point& p);
// k·p for a PUBLIC k only: variable-time in k and p. k == 0 gives infinity.
MaybePoint mul_vartime(const Scalar& k, const Point& p);

// p, 2·p, 4·p, ..., 2^(count - 1)·p, normalised together with one field
// inversion. Variable-time (p is public).
std::vector<Point> doublings_vartime(const Point& p, std::size_t count);

}  // namespace crypto::secp256k1
