// SPDX-License-Identifier: MIT
// Points of point.h: the codecs, negation, comparison and the MaybePoint
// group law on our own affine form; the single-scalar products and sums
// through libsecp256k1 (pubkey.h).
#include "crypto/secp256k1/point.h"

#include <secp256k1_ecdh.h>

#include <cstring>
#include <vector>

#include "crypto/secp256k1/context.h"
#include "crypto/secp256k1/group.h"
#include "crypto/secp256k1/pubkey.h"
#include "diagnostics/fatal.h"
#include "util/ct.h"
#include "util/ct_check.h"
#include "util/published.h"
#include "util/secret.h"

namespace crypto::secp256k1 {

using detail::context;
using detail::from_pubkey;
using detail::PointAccess;
using detail::to_pubkey;

namespace {

constexpr std::array<std::uint8_t, 33> kGeneratorCompressed = {
    0x02, 0x79, 0xbe, 0x66, 0x7e, 0xf9, 0xdc, 0xbb, 0xac, 0x55, 0xa0,
    0x62, 0x95, 0xce, 0x87, 0x0b, 0x07, 0x02, 0x9b, 0xfc, 0xdb, 0x2d,
    0xce, 0x28, 0xd9, 0x59, 0xf2, 0x81, 0x5b, 0x16, 0xf8, 0x17, 0x98};

// The point of 32-byte big-endian affine coordinates from libsecp256k1's
// products; coordinates out of range or off the curve are a fatal stop.
Point point_from_coordinates(const std::uint8_t* x32, const std::uint8_t* y32) {
  detail::Ge g;
  const std::uint64_t in_range =
      detail::fe_set_b32(g.x, x32) & detail::fe_set_b32(g.y, y32);
  diagnostics::expect(in_range == 1, "libsecp256k1: product out of range");
  g.infinity = false;
  return detail::point_from_ge_vartime(g);
}

// The ECDH hash callback that hands back the raw affine coordinates of the
// product instead of hashing them.
int copy_coordinates(unsigned char* output, const unsigned char* x32,
                     const unsigned char* y32, void*) {
  std::memcpy(output, x32, 32);
  std::memcpy(output + 32, y32, 32);
  return 1;
}

// k·G for a key that libsecp256k1 must accept.
Point create(const Scalar& k) {
  const util::Secret<std::array<std::uint8_t, 32>> key(k.to_bytes());
  secp256k1_pubkey pk;
  const int ok =
      secp256k1_ec_pubkey_create(detail::signing_context(), &pk, key->data());
  // Public: libsecp256k1 accepts every non-zero scalar, so this assertion
  // always holds. The product is not declassified (see mul_base in the
  // header): its serialisation below is reported for a secret scalar.
  util::ct_declassify(&ok, sizeof ok);
  diagnostics::expect(ok == 1, "libsecp256k1: rejected a non-zero scalar");
  return from_pubkey(pk);
}

}  // namespace

const Point& Point::generator() {
  // Published without a lock (util/published.h): fork-safe at first use.
  static constinit util::Published<Point> g;
  return g.get([] {
    return diagnostics::unwrap(parse_compressed_vartime(kGeneratorCompressed));
  });
}

namespace detail {

bool parse_compressed_start_vartime(std::span<const std::uint8_t, 33> bytes,
                                    Fe& x, Fe& c) {
  if (bytes[0] != 0x02 && bytes[0] != 0x03) return false;
  if (fe_set_b32(x, bytes.data() + 1) == 0) return false;
  fe_sqr(c, x);
  fe_mul(c, c, x);
  fe_add(c, fe_from_int(7));
  return true;
}

bool is_square_root_vartime(const Fe& c, const Fe& y) {
  Fe check, neg;
  fe_sqr(check, y);
  fe_negate(neg, c, 2);
  fe_add(check, neg);
  return fe_normalizes_to_zero_vartime(check);
}

std::optional<Point> parse_compressed_finish_vartime(
    std::span<const std::uint8_t, 33> bytes, const Fe& x, const Fe& y) {
  Ge g;
  g.x = x;
  g.y = y;
  fe_normalize(g.y);
  if (fe_is_odd(g.y) != (bytes[0] & 1u)) {
    fe_negate(g.y, g.y, 1);
    fe_normalize(g.y);
  }
  g.infinity = false;
  std::array<std::uint8_t, 65> full;
  full[0] = 0x04;
  std::copy(bytes.begin() + 1, bytes.end(), full.begin() + 1);
  fe_get_b32(full.data() + 33, g.y);
  if (!parse_uncompressed_vartime(full)) return std::nullopt;
  return PointAccess::make(g);
}

}  // namespace detail

std::optional<Point> Point::parse_compressed_vartime(
    std::span<const std::uint8_t, 33> bytes) {
  // y comes from our own square root (x^3 + 7)^((p+1)/4), a little faster
  // than libsecp256k1's parser.
  detail::Fe x, c, y;
  if (!detail::parse_compressed_start_vartime(bytes, x, c)) return std::nullopt;
  if (detail::fe_sqrt(y, c) == 0) return std::nullopt;
  return detail::parse_compressed_finish_vartime(bytes, x, y);
}

std::array<std::uint8_t, 33> Point::serialize_compressed() const {
  const detail::Ge g = PointAccess::ge(*this);
  std::array<std::uint8_t, 33> out;
  out[0] = static_cast<std::uint8_t>(0x02 | detail::fe_is_odd(g.y));
  detail::fe_get_b32(out.data() + 1, g.x);
  return out;
}

std::array<std::uint8_t, 32> Point::x_bytes() const {
  std::array<std::uint8_t, 32> x;
  detail::fe_get_b32(x.data(), PointAccess::ge(*this).x);
  return x;
}

std::array<std::uint8_t, 32> Point::y_bytes() const {
  std::array<std::uint8_t, 32> y;
  detail::fe_get_b32(y.data(), PointAccess::ge(*this).y);
  return y;
}

Point Point::negate() const {
  detail::Ge g = PointAccess::ge(*this);
  // y is never zero on this curve, so p - y is below p again.
  detail::fe_negate(g.y, g.y, 1);
  detail::fe_normalize(g.y);
  return PointAccess::make(g);
}

bool operator==(const Point& a, const Point& b) {
  return a.x_ == b.x_ && a.y_ == b.y_;
}

Point Point::select(const Point& a, const Point& b, std::uint8_t choice) {
  // Both are points of the curve, so a whole-value choice between them is
  // one.
  const std::uint64_t mask = util::ct::mask(util::ct::is_zero(choice) ^ 1);
  Point r;
  for (std::size_t i = 0; i < 4; ++i) {
    r.x_[i] = (a.x_[i] & ~mask) | (b.x_[i] & mask);
    r.y_[i] = (a.y_[i] & ~mask) | (b.y_[i] & mask);
  }
  return r;
}

MaybePoint detail::combine_vartime(std::span<const Point> points) {
  // libsecp256k1 takes no empty sum (an illegal argument) and reports a sum
  // at infinity as a failure; both are infinity here.
  if (points.empty()) return MaybePoint();
  std::vector<secp256k1_pubkey> keys;
  keys.reserve(points.size());
  for (const Point& p : points) keys.push_back(to_pubkey(p));
  std::vector<const secp256k1_pubkey*> ptrs;
  ptrs.reserve(keys.size());
  for (const auto& k : keys) ptrs.push_back(&k);
  secp256k1_pubkey sum;
  if (secp256k1_ec_pubkey_combine(context(), &sum, ptrs.data(), ptrs.size()) !=
      1)
    return MaybePoint();
  return from_pubkey(sum);
}

MaybePoint operator+(const MaybePoint& a, const MaybePoint& b) {
  if (a.is_infinity()) return b;
  if (b.is_infinity()) return a;
  // One affine addition with our own (variable-time) inversion: about half
  // the cost of a libsecp256k1 combine, which inverts in constant time.
  const detail::Ge p = PointAccess::ge(*a.p_);
  const detail::Ge q = PointAccess::ge(*b.p_);
  detail::Fe num, den, lambda, t, x3, y3;
  detail::fe_negate(den, p.x, 1);
  detail::fe_add(den, q.x);
  detail::fe_negate(num, p.y, 1);
  detail::fe_add(num, q.y);
  if (detail::fe_normalizes_to_zero_vartime(den)) {
    // Same x: b = -a gives infinity, b = a a doubling, 3x²/2y.
    if (!detail::fe_normalizes_to_zero_vartime(num)) return MaybePoint();
    detail::fe_sqr(num, p.x);
    detail::fe_mul_int(num, 3);
    den = p.y;
    detail::fe_mul_int(den, 2);
  }
  detail::fe_inv_vartime(t, den);
  detail::fe_mul(lambda, num, t);
  detail::ge_from_slope(x3, y3, lambda, p.x, p.y, q.x);
  detail::fe_normalize(x3);
  detail::fe_normalize(y3);
  return detail::point_from_ge_vartime({x3, y3, false});
}

MaybePoint operator-(const MaybePoint& a, const MaybePoint& b) {
  if (b.is_infinity()) return a;
  return a + MaybePoint(b.p_->negate());
}

bool operator==(const MaybePoint& a, const MaybePoint& b) {
  if (a.is_infinity() || b.is_infinity())
    return a.is_infinity() == b.is_infinity();
  return *a.p_ == *b.p_;
}

Point mul_base(const NonZeroScalar& k) { return create(k.scalar()); }

MaybePoint mul_base(const Scalar& k) {
  // Multiply by 1 in place of 0 so that the work does not depend on k; only
  // the final answer shows whether k was zero.
  const auto zero = static_cast<std::uint8_t>(k.is_zero());
  const Point p = create(Scalar::select(k, Scalar::one(), zero));
  // Public: only zero-ness shows, as promised (for a secret, a
  // negligible-probability event).
  util::ct_declassify(&zero, sizeof zero);
  if (zero) return MaybePoint();
  return p;
}

MaybePoint mul(const Scalar& k, const Point& p) {
  const auto zero = static_cast<std::uint8_t>(k.is_zero());
  util::Secret<std::array<std::uint8_t, 32>> key(
      Scalar::select(k, Scalar::one(), zero).to_bytes());
  const secp256k1_pubkey pk = to_pubkey(p);
  // secp256k1_ecdh runs the constant-time multiplier; it refuses a zero or
  // out-of-range scalar by returning 0, which cannot happen here.
  util::Secret<std::array<std::uint8_t, 65>> full;
  (*full)[0] = 0x04;
  const int ok = secp256k1_ecdh(context(), full->data() + 1, &pk, key->data(),
                                copy_coordinates, nullptr);
  key.wipe();
  // Public: ECDH takes every non-zero scalar, so this assertion always holds.
  // The coordinates are not declassified: their conversion below branches on
  // them, which the constant-time harness reports for a product of a secret
  // scalar (see the header).
  util::ct_declassify(&ok, sizeof ok);
  diagnostics::expect(ok == 1, "libsecp256k1: ECDH refused a valid scalar");
  const Point product =
      point_from_coordinates(full->data() + 1, full->data() + 33);
  full.wipe();
  // Public: only zero-ness shows, as promised.
  util::ct_declassify(&zero, sizeof zero);
  if (zero) return MaybePoint();
  return product;
}

MaybePoint mul_vartime(const Scalar& k, const Point& p) {
  if (k.is_zero()) return MaybePoint();
  // secp256k1_ec_pubkey_tweak_mul runs the variable-time verification
  // multiplier, hence public scalars only.
  const std::array<std::uint8_t, 32> tweak = k.to_bytes();
  secp256k1_pubkey pk = to_pubkey(p);
  diagnostics::expect(
      secp256k1_ec_pubkey_tweak_mul(context(), &pk, tweak.data()) == 1,
      "libsecp256k1: tweak_mul refused a valid scalar");
  return from_pubkey(pk);
}

std::vector<Point> doublings_vartime(const Point& p, std::size_t count) {
  std::vector<detail::Gej> jac(count);
  detail::Gej acc = detail::gej_from_ge(detail::ge_from_point(p));
  for (std::size_t i = 0; i < count; ++i) {
    jac[i] = acc;
    detail::gej_double_vartime(acc, acc);
  }
  std::vector<detail::Ge> affine(count);
  std::vector<detail::Fe> scratch(count);
  detail::gej_normalize_all_vartime(jac.data(), affine.data(), count,
                                    scratch.data());
  std::vector<Point> out;
  out.reserve(count);
  for (const detail::Ge& g : affine) {
    // 2^i·p is never infinity for i < 256 (the group order is prime and odd).
    diagnostics::expect(!g.infinity, "secp256k1 doubling at infinity");
    out.push_back(detail::point_from_ge_vartime(g));
  }
  return out;
}

}  // namespace crypto::secp256k1
