// SPDX-License-Identifier: MIT
// Point models of edwards25519 (-x^2 + y^2 = 1 + d x^2 y^2) used inside this
// layer; the public type is Point (point.h).
//
//   Extended        (X:Y:Z:T), x = X/Z, y = Y/Z, x y = T/Z (Hisil et al. 2008)
//   Projective      (X:Y:Z), enough for doubling
//   Completed       ((X:Z), (Y:T)), x = X/Z, y = Y/T: the raw result of an
//                   addition or doubling before the final four products
//   ProjectiveNiels (Y+X, Y-X, 2Z, 2dT): an addend prepared for Extended
//   AffineNiels     (y+x, y-x, 2dxy): the same with Z = 1, for tables
//
// The formulas are those of RFC 8032 section 5.1.4 (add-2008-hwcd-3 with
// k = 2d, dbl-2008-hwcd), which are complete on edwards25519 because a = -1
// is a square and d is not: they are exact for every pair of curve points,
// the identity and points of small order included. Everything here is
// constant-time.
#pragma once

#include "crypto/ed25519/field.h"

namespace crypto::ed25519::detail {

struct Completed;
struct ProjectiveNiels;
struct AffineNiels;

struct Projective {
  Fe X, Y, Z;
  Completed dbl() const;
};

struct Extended {
  Fe X, Y, Z, T;

  static constexpr Extended identity() {
    return {Fe::zero(), Fe::one(), Fe::one(), Fe::zero()};
  }
  Projective to_projective() const { return {X, Y, Z}; }
  ProjectiveNiels to_niels() const;
  Extended neg() const { return {-X, Y, Z, -T}; }
  Completed dbl() const;
  Completed add(const ProjectiveNiels& q) const;
  Completed sub(const ProjectiveNiels& q) const;
  Completed add(const AffineNiels& q) const;
  Completed sub(const AffineNiels& q) const;
};

struct Completed {
  FeLoose X, Y, Z, T;
  Extended to_extended() const { return {X * T, Y * Z, Z * T, X * Y}; }
  Projective to_projective() const { return {X * T, Y * Z, Z * T}; }
};

struct ProjectiveNiels {
  FeLoose YpX, YmX, Z2, T2d;

  static ProjectiveNiels identity() {
    return {Fe::one(), Fe::one(), Fe::one() + Fe::one(), Fe::zero()};
  }
  // choice ? -self : self. The negative of (x, y) is (-x, y).
  ProjectiveNiels conditional_negate(std::uint8_t choice) const {
    ProjectiveNiels r = *this;
    FeLoose::swap(r.YpX, r.YmX, choice);
    r.T2d = FeLoose::select(T2d, -T2d, choice);
    return r;
  }
  static ProjectiveNiels select(const ProjectiveNiels& a,
                                const ProjectiveNiels& b, std::uint8_t choice) {
    return {FeLoose::select(a.YpX, b.YpX, choice),
            FeLoose::select(a.YmX, b.YmX, choice),
            FeLoose::select(a.Z2, b.Z2, choice),
            FeLoose::select(a.T2d, b.T2d, choice)};
  }
};

struct AffineNiels {
  FeLoose ypx, ymx, xy2d;

  static AffineNiels identity() { return {Fe::one(), Fe::one(), Fe::zero()}; }
  AffineNiels conditional_negate(std::uint8_t choice) const {
    AffineNiels r = *this;
    FeLoose::swap(r.ypx, r.ymx, choice);
    r.xy2d = FeLoose::select(xy2d, -xy2d, choice);
    return r;
  }
  static AffineNiels select(const AffineNiels& a, const AffineNiels& b,
                            std::uint8_t choice) {
    return {FeLoose::select(a.ypx, b.ypx, choice),
            FeLoose::select(a.ymx, b.ymx, choice),
            FeLoose::select(a.xy2d, b.xy2d, choice)};
  }
};

inline ProjectiveNiels Extended::to_niels() const {
  return {Y + X, Y - X, Z + Z, T * kEdwardsD2};
}

inline Completed Projective::dbl() const {
  // A = X^2, B = Y^2, C = 2Z^2; the result is (E : -H) and (G : -F) with
  // E = (X+Y)^2 - A - B, G = B - A, F = G - C, H = -A - B, all four signs
  // flipped together, which leaves the point unchanged.
  const Fe xx = square(X);
  const Fe yy = square(Y);
  const FeLoose zz2 = square2(Z);
  const Fe x_plus_y_sq = square(X + Y);
  const FeLoose yy_plus_xx = yy + xx;
  const Fe yy_minus_xx = yy - xx;
  return {x_plus_y_sq - yy_plus_xx, yy_plus_xx, yy_minus_xx, zz2 - yy_minus_xx};
}

inline Completed Extended::dbl() const { return to_projective().dbl(); }

// 2^k · p for k >= 1; the intermediate doublings need no T coordinate.
inline Extended times_pow2(const Extended& p, unsigned k) {
  Projective r = p.to_projective();
  for (unsigned i = 1; i < k; ++i) r = r.dbl().to_projective();
  return r.dbl().to_extended();
}

inline Completed Extended::add(const ProjectiveNiels& q) const {
  // A = (Y1-X1)(Y2-X2), B = (Y1+X1)(Y2+X2), C = 2d T1 T2, D = 2 Z1 Z2;
  // result (B-A : D-C) and (B+A : D+C), i.e. (E : F) and (H : G).
  const Fe pp = (Y + X) * q.YpX;
  const Fe mm = (Y - X) * q.YmX;
  const Fe tt2d = T * q.T2d;
  const Fe zz2 = Z * q.Z2;
  return {pp - mm, pp + mm, zz2 + tt2d, zz2 - tt2d};
}

inline Completed Extended::sub(const ProjectiveNiels& q) const {
  // The same with q negated: Y+X and Y-X swap places and T changes sign.
  const Fe pm = (Y + X) * q.YmX;
  const Fe mp = (Y - X) * q.YpX;
  const Fe tt2d = T * q.T2d;
  const Fe zz2 = Z * q.Z2;
  return {pm - mp, pm + mp, zz2 - tt2d, zz2 + tt2d};
}

inline Completed Extended::add(const AffineNiels& q) const {
  const Fe pp = (Y + X) * q.ypx;
  const Fe mm = (Y - X) * q.ymx;
  const Fe txy2d = T * q.xy2d;
  const Fe z2 = (Z + Z).carry();
  return {pp - mm, pp + mm, z2 + txy2d, z2 - txy2d};
}

inline Completed Extended::sub(const AffineNiels& q) const {
  const Fe pm = (Y + X) * q.ymx;
  const Fe mp = (Y - X) * q.ypx;
  const Fe txy2d = T * q.xy2d;
  const Fe z2 = (Z + Z).carry();
  return {pm - mp, pm + mp, z2 - txy2d, z2 + txy2d};
}

}  // namespace crypto::ed25519::detail
