// SPDX-License-Identifier: MIT
// Internal to crypto/secp256k1: points of y^2 = x^3 + 7 over the field of
// field.h, and the batch operations on them. The models:
//   Ge         affine (x, y), the form of the batch lanes;
//   GeStorage  a finite normalised affine point in storage form, the form of
//              every table entry;
//   Gej        Jacobian (X, Y, Z) with x = X/Z^2, y = Y/Z^3, for building
//              tables (cheap doublings, mixed additions with affine points);
//   Proj       homogeneous (X, Y, Z) with x = X/Z, y = Y/Z, for the
//              constant-time products: the complete formulas of Renes,
//              Costello and Batina ("Complete addition formulas for prime
//              order elliptic curves", 2016, algorithms 8 and 9 for a = 0)
//              have no exceptional case, so no input needs a branch.
// The batch operations: the normalisation of many Jacobian points, the
// affine round that advances many independent points by one operation each
// with one field inversion, and the inversion of four interleaved product
// chains. The group has prime order, so there are no small-order points to
// mind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "crypto/secp256k1/field.h"
#include "crypto/secp256k1/point.h"

namespace crypto::secp256k1::detail {

struct Ge {
  Fe x, y;  // normalised
  bool infinity;
};

// A finite normalised affine point in four 64-bit words per coordinate: the
// compact form of every table (the constant-time one is scanned in full for
// every digit; the others are read at random, so their size is cache
// traffic).
struct GeStorage {
  FeStorage x, y;
};

inline GeStorage ge_to_storage(const Ge& a) {
  return {fe_to_storage(a.x), fe_to_storage(a.y)};
}

inline Ge ge_from_storage(const GeStorage& a) {
  return {fe_from_storage(a.x), fe_from_storage(a.y), false};
}

// The representation behind a Point, for the code of this layer only.
struct PointAccess {
  static Ge ge(const Point& p) {
    FeStorage x, y;
    for (int i = 0; i < 4; ++i) {
      x.n[i] = p.x_[static_cast<std::size_t>(i)];
      y.n[i] = p.y_[static_cast<std::size_t>(i)];
    }
    return {fe_from_storage(x), fe_from_storage(y), false};
  }
  // `g` must be finite, normalised and on the curve (unchecked).
  static Point make(const Ge& g) {
    const FeStorage x = fe_to_storage(g.x), y = fe_to_storage(g.y);
    Point p;
    for (int i = 0; i < 4; ++i) {
      p.x_[static_cast<std::size_t>(i)] = x.n[i];
      p.y_[static_cast<std::size_t>(i)] = y.n[i];
    }
    return p;
  }
};

// The affine coordinates of a point (normalised). Constant-time.
inline Ge ge_from_point(const Point& p) { return PointAccess::ge(p); }

// 1 if the finite affine (x, y) satisfies y^2 = x^3 + 7, else 0.
// Constant-time. Inputs of magnitude at most 8.
std::uint64_t ge_is_on_curve(const Fe& x, const Fe& y);

// The point with the given finite, normalised affine coordinates; a point
// off the curve is a fatal stop. Variable-time: public points only.
Point point_from_ge_vartime(const Ge& g);

struct Gej {
  Fe x, y, z;
  bool infinity;
};

struct Proj {
  Fe x, y, z;  // the identity is (0 : 1 : 0)
};

// β, a cube root of unity mod p: (x, y) -> (βx, y) is multiplication by λ,
// the matching cube root of unity mod n.
// (In the limb size's namespace, as its type is: util/limbs.h.)
inline namespace QUORV_LIMB_NAMESPACE {
inline constexpr Fe kBeta =
    fe_const(0x7AE96A2Bu, 0x657C0710u, 0x6E64479Eu, 0xAC3434E9u, 0x9CF04975u,
             0x12F58995u, 0xC1396C28u, 0x719501EEu);
}  // namespace QUORV_LIMB_NAMESPACE

inline Gej gej_infinity() {
  Gej r;
  r.x = fe_from_int(0);
  r.y = fe_from_int(0);
  r.z = fe_from_int(0);
  r.infinity = true;
  return r;
}

inline Gej gej_from_ge(const Ge& a) {
  Gej r;
  r.x = a.x;
  r.y = a.y;
  r.z = fe_from_int(1);
  r.infinity = a.infinity;
  return r;
}

// -a, with y of magnitude 2.
inline Ge ge_neg(const Ge& a) {
  Ge r = a;
  fe_negate(r.y, a.y, 1);
  return r;
}

// r = 2a, variable-time (a may be infinity; r may alias a). Outputs of
// magnitude x 6, y 4, z 2 from inputs of magnitude at most x 6, y 4, z 2
// (secp256k1 has no point with y = 0, so a finite point never doubles to
// infinity).
inline void gej_double_vartime(Gej& r, const Gej& a) {
  if (a.infinity) {
    r = a;
    return;
  }
  Fe t1, t2, t3, t4;
  r.infinity = false;
  fe_mul(r.z, a.z, a.y);
  fe_mul_int(r.z, 2);  // Z' = 2YZ
  fe_sqr(t1, a.x);
  fe_mul_int(t1, 3);  // 3X^2
  fe_sqr(t2, t1);     // 9X^4
  fe_sqr(t3, a.y);
  fe_mul_int(t3, 2);  // 2Y^2
  fe_sqr(t4, t3);
  fe_mul_int(t4, 2);    // 8Y^4
  fe_mul(t3, t3, a.x);  // 2XY^2
  r.x = t3;
  fe_mul_int(r.x, 4);  // 8XY^2
  fe_negate(r.x, r.x, 4);
  fe_add(r.x, t2);       // X' = 9X^4 - 8XY^2
  fe_negate(t2, t2, 1);  // -9X^4
  fe_mul_int(t3, 6);     // 12XY^2
  fe_add(t3, t2);        // 12XY^2 - 9X^4
  fe_mul(r.y, t1, t3);   // 3X^2(4XY^2 - X')
  fe_negate(t2, t4, 2);
  fe_add(r.y, t2);  // Y' = 3X^2(4XY^2 - X') - 8Y^4
}

// r = a + b with b affine, variable-time (r may alias a); every case (either
// operand at infinity, a = b, a = -b) is handled by branching. Inputs: a of
// magnitude at most x 6, y 4, z 2; b.y at most 2. Outputs: x 5, y 3, z 1.
inline void gej_add_ge_vartime(Gej& r, const Gej& a, const Ge& b) {
  if (a.infinity) {
    r = gej_from_ge(b);
    return;
  }
  if (b.infinity) {
    r = a;
    return;
  }
  Fe z12, u1, u2, s1, s2, h, i, i2, h2, h3, t;
  fe_sqr(z12, a.z);
  u1 = a.x;
  fe_normalize_weak(u1);
  fe_mul(u2, b.x, z12);
  s1 = a.y;
  fe_normalize_weak(s1);
  fe_mul(s2, b.y, z12);
  fe_mul(s2, s2, a.z);
  fe_negate(h, u1, 1);
  fe_add(h, u2);  // H = U2 - U1
  fe_negate(i, s1, 1);
  fe_add(i, s2);  // I = S2 - S1
  if (fe_normalizes_to_zero_vartime(h)) {
    if (fe_normalizes_to_zero_vartime(i)) {
      gej_double_vartime(r, a);
    } else {
      r = gej_infinity();
    }
    return;
  }
  r.infinity = false;
  fe_sqr(i2, i);
  fe_sqr(h2, h);
  fe_mul(h3, h, h2);
  fe_mul(r.z, a.z, h);
  fe_mul(t, u1, h2);
  r.x = t;
  fe_mul_int(r.x, 2);
  fe_add(r.x, h3);
  fe_negate(r.x, r.x, 3);
  fe_add(r.x, i2);  // X3 = I^2 - H^3 - 2 U1 H^2
  fe_negate(r.y, r.x, 5);
  fe_add(r.y, t);
  fe_mul(r.y, r.y, i);
  fe_mul(h3, h3, s1);
  fe_negate(h3, h3, 1);
  fe_add(r.y, h3);  // Y3 = I (U1 H^2 - X3) - S1 H^3
}

// The end of an affine addition (x1, y1) + (x2, y2), or of a doubling with
// x2 = x1, once the slope λ is known: x3 = λ² - x1 - x2 and
// y3 = λ(x1 - x3) - y1. Inputs of magnitude 1 (y1 up to 2); x3 and y3 come
// out weakly normalised, magnitude 1. x3 and y3 must not alias the inputs.
QUORV_ALWAYS_INLINE void ge_from_slope(Fe& x3, Fe& y3, const Fe& lambda,
                                       const Fe& x1, const Fe& y1,
                                       const Fe& x2) {
  Fe t;
  fe_sqr(x3, lambda);
  fe_negate(t, x1, 1);
  fe_add(x3, t);
  fe_negate(t, x2, 1);
  fe_add(x3, t);
  fe_normalize_weak(x3);
  fe_negate(t, x3, 1);
  fe_add(t, x1);
  fe_mul(y3, lambda, t);
  fe_negate(t, y1, 2);
  fe_add(y3, t);
  fe_normalize_weak(y3);
}

// Affine forms of a[0..n) into out[0..n) with a single field inversion
// (Montgomery's trick), variable-time. `scratch` holds n elements.
void gej_normalize_all_vartime(const Gej* a, Ge* out, std::size_t n,
                               Fe* scratch);

// The constant-time forms of the same operations on Proj points.

inline Proj proj_identity() {
  Proj r;
  r.x = fe_from_int(0);
  r.y = fe_from_int(1);
  r.z = fe_from_int(0);
  return r;
}

// r = a + b, b affine and finite; complete (a may be the identity, equal to
// b or to -b). Constant-time. Magnitudes: a.x at most 3, a.y and a.z at most
// 2, b.x 1, b.y at most 2; the result has x 3, y 2, z 2 again.
inline void proj_add_affine(Proj& r, const Proj& a, const Fe& bx,
                            const Fe& by) {
  Fe t0, t1, t2, t3, t4, x3, y3, z3;
  fe_mul(t0, a.x, bx);
  fe_mul(t1, a.y, by);
  t3 = bx;
  fe_add(t3, by);
  t4 = a.x;
  fe_add(t4, a.y);
  fe_mul(t3, t3, t4);
  t4 = t0;
  fe_add(t4, t1);
  fe_negate(t4, t4, 2);
  fe_add(t3, t4);  // (X1+Y1)(X2+Y2) - X1X2 - Y1Y2
  fe_mul(t4, by, a.z);
  fe_add(t4, a.y);  // Y2Z1 + Y1
  fe_mul(y3, bx, a.z);
  fe_add(y3, a.x);  // X2Z1 + X1
  x3 = t0;
  fe_mul_int(x3, 2);
  fe_add(t0, x3);  // 3X1X2
  t2 = a.z;
  fe_mul_int_bounded(t2, 21, 2);  // b3·Z1, b3 = 3·7
  fe_normalize_weak(t2);
  z3 = t1;
  fe_add(z3, t2);  // Y1Y2 + b3Z1
  fe_negate(t2, t2, 1);
  fe_add(t1, t2);  // Y1Y2 - b3Z1
  fe_mul_int_bounded(y3, 21, 4);
  fe_normalize_weak(y3);  // b3(X2Z1 + X1)
  fe_mul(x3, t4, y3);
  fe_mul(t2, t3, t1);
  fe_negate(x3, x3, 1);
  fe_add(x3, t2);  // X3 = t3·t1 - t4·y3
  fe_mul(y3, y3, t0);
  fe_mul(t1, t1, z3);
  fe_add(y3, t1);  // Y3 = t1·z3 + y3·t0
  fe_mul(t0, t0, t3);
  fe_mul(z3, z3, t4);
  fe_add(z3, t0);  // Z3 = z3·t4 + t0·t3
  r.x = x3;
  r.y = y3;
  r.z = z3;
}

// r = flag ? a : r, constant-time.
inline void proj_cmov(Proj& r, const Proj& a, std::uint64_t flag) {
  fe_cmov(r.x, a.x, flag);
  fe_cmov(r.y, a.y, flag);
  fe_cmov(r.z, a.z, flag);
}

// --- Parsing and sums, for the batch interface ------------------------------

// The two halves of Point::parse_compressed_vartime around its square root,
// so that a batch parser can take the roots of many encodings together. The
// first: x and c = x^3 + 7 (magnitude 2), or false when the prefix is not one
// of the two compressed ones (the only two of our format) or x is not below
// p. Then whether y^2 = c (c a square and y = c^((p+1)/4) its root), and the
// point with y of the encoded parity once libsecp256k1 has checked the curve
// equation again on the 65-byte form. Variable-time.
bool parse_compressed_start_vartime(std::span<const std::uint8_t, 33> bytes,
                                    Fe& x, Fe& c);
bool is_square_root_vartime(const Fe& c, const Fe& y);
std::optional<Point> parse_compressed_finish_vartime(
    std::span<const std::uint8_t, 33> bytes, const Fe& x, const Fe& y);

// The sum of the points by libsecp256k1's combine in one pass (infinity for
// none or a sum that cancels). Variable-time.
MaybePoint combine_vartime(std::span<const Point> points);

// --- Affine batch rounds -----------------------------------------------------
//
// Many independent accumulators in affine form, each taking one operation
// (a doubling or the addition of a point) per round; one field inversion
// serves the whole round. An affine operation costs about six
// multiplications and the lanes do not wait on each other, where a Jacobian
// doubling or addition runs seven to eleven multiplications in one
// dependency chain.

enum : std::uint8_t { kOpNone, kOpDouble, kOpAdd };

// The round's working space, kept between rounds to spare the allocations.
struct RoundScratch {
  std::vector<Fe> den, prefix;
  std::vector<std::uint8_t> kind;
  void resize(std::size_t n) {
    den.resize(n);
    prefix.resize(n);
    kind.resize(n);
  }
};

// acc[k] = 2·acc[k] (op kOpDouble), acc[k] + addend[k] (kOpAdd) or
// unchanged (kOpNone), for k < n; addend may be null when no op is kOpAdd.
// Accumulators and addends may be infinity; their coordinates have
// magnitude 1 (addend y up to 2); so do the results. Variable-time.
void affine_round_vartime(Ge* acc, const std::uint8_t* op, const Ge* addend,
                          std::size_t n, RoundScratch& s);

// The constant-time batch inversions multiply their denominators along four
// interleaved chains (lane k on chain k mod 4), so that independent products
// overlap; this replaces each chain's product by its inverse with one call of
// `invert`. Constant-time when `invert` is.
inline constexpr std::size_t kChains = 4;
inline void invert_chains(Fe (&c)[kChains], void (*invert)(Fe&, const Fe&)) {
  Fe p01, p23, all, all_inv, inv01, inv23;
  fe_mul(p01, c[0], c[1]);
  fe_mul(p23, c[2], c[3]);
  fe_mul(all, p01, p23);
  invert(all_inv, all);
  fe_mul(inv01, all_inv, p23);  // 1 / (c0 c1)
  fe_mul(inv23, all_inv, p01);  // 1 / (c2 c3)
  const Fe c0 = c[0], c2 = c[2];
  fe_mul(c[0], inv01, c[1]);
  fe_mul(c[1], inv01, c0);
  fe_mul(c[2], inv23, c[3]);
  fe_mul(c[3], inv23, c2);
}

}  // namespace crypto::secp256k1::detail
