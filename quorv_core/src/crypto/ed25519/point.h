// SPDX-License-Identifier: MIT
// The group edwards25519 (RFC 8032): points, their 32-byte encoding and the
// scalar multiplications.
//
// Every point of the curve is representable: the identity, points of small
// order and points with a torsion component, whatever encoding they came
// from. Functions whose name ends in _vartime may branch on their inputs and
// are for public data only; everything else is constant-time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "crypto/ed25519/group.h"
#include "crypto/ed25519/scalar.h"

namespace crypto::ed25519 {

namespace detail {
struct PointAccess;
struct TableAccess;
}  // namespace detail

// A point of edwards25519. Values only come from decoding, the constants and
// group operations, so a Point is always on the curve.
class Point {
 public:
  Point();  // the identity
  static Point identity();
  // B of RFC 8032 (y = 4/5, x even), a generator of the order-l subgroup.
  static const Point& base();

  // The lenient decoding of the wire format: y is the low 255 bits read
  // little-endian and reduced mod p (so y >= p is accepted), x the even root
  // of (y^2 - 1)/(d y^2 + 1), negated when bit 255 is set (ignored when
  // x = 0). nullopt when there is no such x. Nothing else is rejected: small
  // order, mixed order, identity and non-canonical encodings all decode.
  // Variable time (the input is public).
  [[nodiscard]] static std::optional<Point> decompress_vartime(
      std::span<const std::uint8_t, 32> bytes);
  // The canonical encoding: y reduced below p, little-endian, and the low bit
  // of x in bit 255. Constant-time (one field inversion).
  std::array<std::uint8_t, 32> compress() const;

  friend Point operator+(const Point& a, const Point& b);
  friend Point operator-(const Point& a, const Point& b);
  Point operator-() const;
  Point dbl() const;
  // 2^k · self.
  Point mul_by_pow2(unsigned k) const;
  // 8 · self: the identity exactly when self has small order.
  Point mul_by_cofactor() const;

  // Equality as group elements, whatever the projective representation.
  friend bool operator==(const Point& a, const Point& b);
  bool is_identity() const;
  // choice must be 0 or 1; returns choice ? b : a without branching.
  static Point select(const Point& a, const Point& b, std::uint8_t choice);

 private:
  friend struct detail::PointAccess;
  constexpr explicit Point(const detail::Extended& e) : e_(e) {}
  detail::Extended e_;
};

// Scalars are residues mod l, and l kills only the prime-order part of a
// point. On a point with a torsion component, (-s)·P is not -(s·P) and
// (a + b)·P is not a·P + b·P when a + b wraps: to subtract e·P, negate the
// point (e·(-P)), not the scalar.

// s · p, constant-time in s and p (signed radix-16 windows over a table of
// 1p..8p read with constant-time selects).
Point operator*(const Scalar& s, const Point& p);
// s · p, variable time (width-5 NAF).
Point mul_vartime(const Scalar& s, const Point& p);
// a·A + b·B, variable time (interleaved width-5 NAFs).
Point double_mul_vartime(const Scalar& a, const Point& A, const Scalar& b,
                         const Point& B);

// Precomputed multiples of one fixed point, built once and then shared
// read-only (all methods are const and safe to call from several threads).
// Three contracts, three classes (the batch interface, batch/batch.h, adds
// the tables of many points, as on the secp256k1 side):
//   FixedBaseCt         products of a fixed point by SECRET scalars;
//   FixedBaseVartime    products of a fixed point by public scalars;
//   PointTablesVartime  one public point prepared for several variable-time
//                       products.

// 64 table rows of 1..8 times 16^i·P, 512 points: construction costs about
// 510 group operations and one field inversion.
class FixedBaseCt {
 public:
  explicit FixedBaseCt(const Point& p);
  const Point& point() const { return point_; }
  // s · point(), constant-time: each row is scanned in full with
  // constant-time selects.
  Point mul(const Scalar& s) const;
  // The rows (row i, column j: (j+1)·16^i·point()), for the lanes' products
  // of the batch interface. Public data.
  std::span<const detail::AffineNiels> rows() const { return radix16_; }

 private:
  Point point_;
  std::vector<detail::AffineNiels> radix16_;  // row i, column j: (j+1)16^i P
};

// Odd multiples of 2^(64k)·P for k < 4 (width-8 NAF digits): construction
// costs about 450 group operations and one field inversion.
class FixedBaseVartime {
 public:
  explicit FixedBaseVartime(const Point& p);
  // The odd multiples as words, for tables computed ahead of time: words()
  // of a table, and a table of p made from such words, which must be words()
  // of FixedBaseVartime(p) (the tests compare the tables kept in the sources
  // with the computed ones). The words are the field limbs of this build's
  // layout, each coordinate fully reduced: the kept form of one limb size
  // is then a function of the other's (tablegen writes both).
  using Word = Fe::Limb;
  static constexpr std::size_t kWords = 4 * 64 * 3 * Fe::kLimbCount;
  FixedBaseVartime(const Point& p, std::span<const Word, kWords> words);
  std::vector<Word> words() const;
  const Point& point() const { return point_; }
  // a · point() + b · P, variable time (width-8 NAF for the fixed point,
  // width-5 for P). Public data only.
  Point double_mul_vartime(const Scalar& a, const Scalar& b,
                           const Point& P) const;

 private:
  friend struct detail::TableAccess;

  Point point_;
  // Sub-table k, entry j: (2j+1)·2^(64k)·P, j < 64, k < 4. Sub-table 0 serves
  // double_mul_vartime, all four lincomb_vartime.
  std::vector<detail::AffineNiels> odd_;
};

// Odd multiples of 2^(64k)·P for k < 4, for several variable-time products
// of one public point P: with them a product walks 64 bit positions instead
// of 253, for the price of 196 doublings and 12 additions once. About 2.5 KB.
class PointTablesVartime {
 public:
  explicit PointTablesVartime(const Point& p);

 private:
  friend struct detail::TableAccess;

  // Sub-table k, entry j: (2j+1)·2^(64k)·P, j < 4 (width-4 NAF digits).
  std::array<detail::ProjectiveNiels, 16> odd_;
};

// a·A + c·P and a·A + b·B + c·P for fixed points and one tabled point,
// variable time: one doubling per bit position below 64 and one addition per
// non-zero NAF digit (width 8 for A and B, 4 for P). The sum is exact on
// every point, as any integer combination is: the scalars are never negated
// or split into residues. Public data only.
Point lincomb_vartime(const FixedBaseVartime& A, const Scalar& a,
                      const PointTablesVartime& P, const Scalar& c);
Point lincomb_vartime(const FixedBaseVartime& A, const Scalar& a,
                      const FixedBaseVartime& B, const Scalar& b,
                      const PointTablesVartime& P, const Scalar& c);

// The tables of B, built on first use (thread-safe).
const FixedBaseCt& base_table();
const FixedBaseVartime& base_vartime_table();
// s · B, constant-time.
Point mul_base(const Scalar& s);

// Compresses points[i] into out[i] with a single field inversion
// (Montgomery's trick). Constant-time. The spans must have the same size (a
// mismatch is a fatal stop).
void compress_batch(std::span<const Point> points,
                    std::span<std::array<std::uint8_t, 32>> out);

namespace detail {
// The representation behind a Point, for the code of this layer only.
struct PointAccess {
  static const Extended& get(const Point& p) { return p.e_; }
  static Point make(const Extended& e) { return Point(e); }
};
}  // namespace detail

}  // namespace crypto::ed25519
