// SPDX-License-Identifier: MIT
// Point (point.h): the base point, decompression, compression and the group
// law on the public type.
#include "crypto/ed25519/point.h"

#include <vector>

#include "diagnostics/fatal.h"

namespace crypto::ed25519 {

using detail::Extended;
using detail::PointAccess;

Point::Point() : e_(Extended::identity()) {}

Point Point::identity() { return Point(); }

const Point& Point::base() {
  // Being constexpr, b is built at compile time, so no first-call initialisation runs. Z is one,
  // so the last value, T, has to equal x·y.
  static constexpr Point b(Extended{
      Fe::from_radix51(1738742601995546, 1146398526822698, 2070867633025821,
                       562264141797630, 587772402128613),
      Fe::from_radix51(1801439850948184, 1351079888211148, 450359962737049,
                       900719925474099, 1801439850948198),
      Fe::one(),
      Fe::from_radix51(1841354044333475, 16398895984059, 755974180946558,
                       900171276175154, 1821297809914039)});
  return b;
}

std::optional<Point> Point::decompress_vartime(
    std::span<const std::uint8_t, 32> bytes) {
  const Fe y = Fe::from_bytes(bytes);
  const auto sign = static_cast<std::uint8_t>(bytes[31] >> 7);
  const Fe yy = square(y);
  // Solving the curve equation for x gives x^2 = (y^2 - 1)/(d·y^2 + 1) = u/v. For y = 1, u is 0
  // and x is 0: the identity.
  const Fe u = yy - Fe::one();
  const Fe v = (yy * kEdwardsD + Fe::one()).carry();
  const SqrtRatio root = sqrt_ratio_i(u, v);
  if (root.was_square == 0) return std::nullopt;
  // The root is the even one; negating zero leaves zero, so the sign bit of
  // an x = 0 encoding has no effect.
  const Fe x = root.root.conditional_negate(sign);
  return Point(Extended{x, y, Fe::one(), x * y});
}

namespace {

std::array<std::uint8_t, 32> encode_affine(const Fe& x, const Fe& y) {
  std::array<std::uint8_t, 32> s = y.to_bytes();
  // y is below 2^255, so the top bit of byte 31 is clear and can hold the sign of x: 1 << 7 sets
  // 0x80.
  s[31] = static_cast<std::uint8_t>(s[31] | (x.is_negative() << 7));
  return s;
}

}  // namespace

std::array<std::uint8_t, 32> Point::compress() const {
  const Fe zinv = e_.Z.invert();
  return encode_affine(e_.X * zinv, e_.Y * zinv);
}

Point operator+(const Point& a, const Point& b) {
  return Point(a.e_.add(b.e_.to_niels()).to_extended());
}

Point operator-(const Point& a, const Point& b) {
  return Point(a.e_.sub(b.e_.to_niels()).to_extended());
}

Point Point::operator-() const { return Point(e_.neg()); }

Point Point::dbl() const { return Point(e_.dbl().to_extended()); }

Point Point::mul_by_pow2(unsigned k) const {
  // times_pow2 ends with an unconditional doubling, so k = 0 would come back as 2·P without this
  // case.
  if (k == 0) return *this;
  return Point(detail::times_pow2(e_, k));
}

Point Point::mul_by_cofactor() const { return mul_by_pow2(3); }

bool operator==(const Point& a, const Point& b) {
  // Z is never zero, so X1/Z1 = X2/Z2 exactly when X1·Z2 = X2·Z1, which saves two inversions. Both
  // comparisons are computed and joined with &, so no early exit shows which coordinate differs.
  const std::uint8_t x = ct_eq(a.e_.X * b.e_.Z, b.e_.X * a.e_.Z);
  const std::uint8_t y = ct_eq(a.e_.Y * b.e_.Z, b.e_.Y * a.e_.Z);
  return (x & y) == 1;
}

bool Point::is_identity() const {
  // The identity is (0 : Z : Z). X = 0 alone is not enough, because (0, -1), of order two, has it
  // too.
  return (e_.X.is_zero() & ct_eq(e_.Y, e_.Z)) == 1;
}

Point Point::select(const Point& a, const Point& b, std::uint8_t choice) {
  // One choice drives all four coordinates, which keeps X·Y = Z·T in the result.
  return Point(Extended{
      Fe::select(a.e_.X, b.e_.X, choice), Fe::select(a.e_.Y, b.e_.Y, choice),
      Fe::select(a.e_.Z, b.e_.Z, choice), Fe::select(a.e_.T, b.e_.T, choice)});
}

void compress_batch(std::span<const Point> points,
                    std::span<std::array<std::uint8_t, 32>> out) {
  diagnostics::expect(points.size() == out.size(),
                      "compress_batch: output size differs from input size");
  std::vector<Fe> zinv(points.size());
  for (std::size_t i = 0; i < points.size(); ++i)
    zinv[i] = PointAccess::get(points[i]).Z;  // never zero on the curve
  // Replaces each Z by its inverse in place, keeping the order, so zinv[i] still belongs to
  // points[i] below.
  invert_all(zinv);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Extended& e = PointAccess::get(points[i]);
    out[i] = encode_affine(e.X * zinv[i], e.Y * zinv[i]);
  }
}

}  // namespace crypto::ed25519
