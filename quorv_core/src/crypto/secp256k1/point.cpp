// Points of point.h: the codecs, negation, comparison and the MaybePoint
// group law on our own affine form; the single-scalar products and sums
// through libsecp256k1 (pubkey.h).
#include "crypto/secp256k1/point.h"

#include <secp256k1_ecdh.h>

#include <cstring>
#include <vector>

#include "crypto/secp256k1/context.h"
#include "crypto/secp256k1/group.h"
#include "crypto/secp256k1/lanes.h"
#include "crypto/secp256k1/pubkey.h"
#include "diagnostics/fatal.h"
#include "util/cpu.h"
#include "util/ct.h"
#include "util/ct_check.h"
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
  static const Point g =
      diagnostics::unwrap(parse_compressed_vartime(kGeneratorCompressed));
  return g;
}

namespace {

// The first half of parsing a compressed encoding: x and c = x^3 + 7
// (magnitude 2), or false when the prefix is not one of the two compressed
// ones (the only two of our format) or x is not below p.
bool parse_start(std::span<const std::uint8_t, 33> bytes, detail::Fe& x,
                 detail::Fe& c) {
  if (bytes[0] != 0x02 && bytes[0] != 0x03) return false;
  if (detail::fe_set_b32(x, bytes.data() + 1) == 0) return false;
  detail::fe_sqr(c, x);
  detail::fe_mul(c, c, x);
  detail::fe_add(c, detail::fe_from_int(7));
  return true;
}

// Whether y^2 = c, that is whether c was a square and y = c^((p+1)/4) is
// its root.
bool is_root(const detail::Fe& c, const detail::Fe& y) {
  detail::Fe check, neg;
  detail::fe_sqr(check, y);
  detail::fe_negate(neg, c, 2);
  detail::fe_add(check, neg);
  return detail::fe_normalizes_to_zero_vartime(check);
}

// The second half, given a root y of x^3 + 7: the point with y of the
// encoded parity, once libsecp256k1 has checked the curve equation again on
// the 65-byte form.
std::optional<Point> parse_finish(std::span<const std::uint8_t, 33> bytes,
                                  const detail::Fe& x, const detail::Fe& y) {
  detail::Ge g;
  g.x = x;
  g.y = y;
  detail::fe_normalize(g.y);
  if (detail::fe_is_odd(g.y) != (bytes[0] & 1u)) {
    detail::fe_negate(g.y, g.y, 1);
    detail::fe_normalize(g.y);
  }
  g.infinity = false;
  std::array<std::uint8_t, 65> full;
  full[0] = 0x04;
  std::copy(bytes.begin() + 1, bytes.end(), full.begin() + 1);
  detail::fe_get_b32(full.data() + 33, g.y);
  if (!detail::parse_uncompressed_vartime(full)) return std::nullopt;
  return PointAccess::make(g);
}

}  // namespace

std::optional<Point> Point::parse_compressed_vartime(
    std::span<const std::uint8_t, 33> bytes) {
  // y comes from our own square root (x^3 + 7)^((p+1)/4), a little faster
  // than libsecp256k1's parser.
  detail::Fe x, c, y;
  if (!parse_start(bytes, x, c)) return std::nullopt;
  if (detail::fe_sqrt(y, c) == 0) return std::nullopt;
  return parse_finish(bytes, x, y);
}

void Point::parse_compressed_all_vartime(
    std::span<const std::array<std::uint8_t, 33>> in,
    std::span<std::optional<Point>> out) {
  diagnostics::expect(in.size() == out.size(),
                      "parse_compressed_all_vartime: sizes differ");
  if (!util::cpu::vector_lanes_enabled()) {
    for (std::size_t i = 0; i < in.size(); ++i)
      out[i] = parse_compressed_vartime(in[i]);
    return;
  }
  // The square roots eight at a time on vector lanes; a lane whose
  // encoding was already rejected computes on 0 and is ignored.
  using detail::lanes::kLanes;
  const std::size_t groups = (in.size() + kLanes - 1) / kLanes;
  std::vector<detail::lanes::FeLanes> c(groups), y(groups);
  std::vector<detail::Fe> x(in.size());
  std::vector<std::uint8_t> started(in.size());
  for (auto& f : c) f = detail::lanes::FeLanes{};
  for (std::size_t i = 0; i < in.size(); ++i) {
    detail::Fe ci;
    started[i] = parse_start(in[i], x[i], ci) ? 1 : 0;
    if (started[i] != 0) detail::fe_to_lane(c[i / kLanes], i % kLanes, ci);
  }
  detail::lanes::sqrt_many(y.data(), c.data(), groups);
  for (std::size_t i = 0; i < in.size(); ++i) {
    out[i] = std::nullopt;
    if (started[i] == 0) continue;
    const detail::Fe ci = detail::fe_from_lane(c[i / kLanes], i % kLanes);
    const detail::Fe yi = detail::fe_from_lane(y[i / kLanes], i % kLanes);
    if (is_root(ci, yi)) out[i] = parse_finish(in[i], x[i], yi);
  }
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

MaybePoint sum_vartime(std::span<const Point> points) {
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

}  // namespace crypto::secp256k1
