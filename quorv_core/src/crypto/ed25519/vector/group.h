// The point models of group.h on eight lanes: the same formulas (complete on
// edwards25519), every coordinate an FeV. Lane l of a result is what group.h
// computes from lane l of the inputs.
//
// Like field_lanes.h, only code compiled with QUORV_IFMA_TARGET may include
// this header.
#pragma once

#include <cstdint>

#include "crypto/ed25519/group.h"
#include "crypto/ed25519/vector/field.h"

namespace crypto::ed25519::vector {

struct CompletedV;
struct ProjectiveNielsV;
struct AffineNielsV;

struct ProjectiveV {
  FeV X, Y, Z;
};

struct ExtendedV {
  FeV X, Y, Z, T;
};

struct CompletedV {
  FeV X, Y, Z, T;
};

struct ProjectiveNielsV {
  FeV YpX, YmX, Z2, T2d;
};

struct AffineNielsV {
  FeV ypx, ymx, xy2d;
};

QUORV_IFMA_INLINE ExtendedV identity_v() {
  const FeV zero = fe_splat(Fe::zero()), one = fe_splat(Fe::one());
  return {zero, one, one, zero};
}

QUORV_IFMA_INLINE ExtendedV to_extended(const CompletedV& c) {
  return {mul(c.X, c.T), mul(c.Y, c.Z), mul(c.Z, c.T), mul(c.X, c.Y)};
}

QUORV_IFMA_INLINE ProjectiveV to_projective(const CompletedV& c) {
  return {mul(c.X, c.T), mul(c.Y, c.Z), mul(c.Z, c.T)};
}

QUORV_IFMA_INLINE ProjectiveV to_projective(const ExtendedV& e) {
  return {e.X, e.Y, e.Z};
}

QUORV_IFMA_INLINE ProjectiveNielsV to_niels(const ExtendedV& e) {
  return {add(e.Y, e.X), sub(e.Y, e.X), add(e.Z, e.Z),
          mul(e.T, fe_splat(kEdwardsD2))};
}

QUORV_IFMA_INLINE ExtendedV neg(const ExtendedV& e) {
  return {neg(e.X), e.Y, e.Z, neg(e.T)};
}

// dbl-2008-hwcd, as Projective::dbl.
QUORV_IFMA_INLINE CompletedV dbl(const ProjectiveV& p) {
  const FeV xx = square(p.X);
  const FeV yy = square(p.Y);
  const FeV z_sq = square(p.Z);
  const FeVLoose zz2 = add_loose(z_sq, z_sq);
  const FeV x_plus_y_sq = square(add(p.X, p.Y));
  const FeV yy_plus_xx = add(yy, xx);
  const FeV yy_minus_xx = sub(yy, xx);
  return {sub(x_plus_y_sq, yy_plus_xx), yy_plus_xx, yy_minus_xx,
          sub(zz2, yy_minus_xx)};
}

// add-2008-hwcd-3, as Extended::add(ProjectiveNiels).
QUORV_IFMA_INLINE CompletedV add(const ExtendedV& p,
                                 const ProjectiveNielsV& q) {
  const FeV pp = mul(add(p.Y, p.X), q.YpX);
  const FeV mm = mul(sub(p.Y, p.X), q.YmX);
  const FeV tt2d = mul(p.T, q.T2d);
  const FeV zz2 = mul(p.Z, q.Z2);
  return {sub(pp, mm), add(pp, mm), add(zz2, tt2d), sub(zz2, tt2d)};
}

// The same with Z2 = 1, as Extended::add(AffineNiels).
QUORV_IFMA_INLINE CompletedV add(const ExtendedV& p, const AffineNielsV& q) {
  const FeV pp = mul(add(p.Y, p.X), q.ypx);
  const FeV mm = mul(sub(p.Y, p.X), q.ymx);
  const FeV txy2d = mul(p.T, q.xy2d);
  const FeVLoose z2 = add_loose(p.Z, p.Z);
  return {sub(pp, mm), add(pp, mm), add(z2, txy2d), sub(z2, txy2d)};
}

// Negates the lanes whose bit in m is set: (x, y) -> (-x, y) swaps Y+X and
// Y-X and negates the T coordinate.
QUORV_IFMA_INLINE ProjectiveNielsV negate_lanes(const ProjectiveNielsV& q,
                                                __mmask8 m) {
  if (m == 0) return q;
  return {select(q.YpX, q.YmX, m), select(q.YmX, q.YpX, m), q.Z2,
          select(q.T2d, neg(q.T2d), m)};
}

// ---- rows: the layouts of group.h in memory ------------------------------
//
// A row is the limbs of a point model's coordinates one after the other (as
// the structs of group.h lay them out): 20 words for Extended and
// ProjectiveNiels, 15 for AffineNiels. Table rows hold tight limbs.

inline constexpr std::size_t kExtendedWords = 20;
inline constexpr std::size_t kProjectiveNielsWords = 20;
inline constexpr std::size_t kAffineNielsWords = 15;

// Eight rows of (up to) 24 words: block b of the result holds words 8b..8b+7,
// transposed (out[b][w] lane l = rows[l][8b + w]). Words past `words` are
// not read (masked loads) and come out as zero.
template <std::size_t Blocks>
QUORV_IFMA_INLINE void load_blocks(const std::uint64_t* const rows[8],
                                   std::size_t words, V (&out)[Blocks][8]) {
  for (std::size_t b = 0; b < Blocks; ++b) {
    const std::size_t n = words - 8 * b < 8 ? words - 8 * b : 8;
    const auto m = static_cast<__mmask8>((1u << n) - 1);
    for (int l = 0; l < 8; ++l)
      out[b][l] = _mm512_maskz_loadu_epi64(m, rows[l] + 8 * b);
    transpose8(out[b]);
  }
}

QUORV_IFMA_INLINE ExtendedV load_extended(const std::uint64_t* const rows[8]) {
  V w[3][8];
  load_blocks(rows, kExtendedWords, w);
  ExtendedV e;
  e.X = {{w[0][0], w[0][1], w[0][2], w[0][3], w[0][4]}};
  e.Y = {{w[0][5], w[0][6], w[0][7], w[1][0], w[1][1]}};
  e.Z = {{w[1][2], w[1][3], w[1][4], w[1][5], w[1][6]}};
  e.T = {{w[1][7], w[2][0], w[2][1], w[2][2], w[2][3]}};
  return e;
}

QUORV_IFMA_INLINE ProjectiveNielsV
load_projective_niels(const std::uint64_t* const rows[8]) {
  V w[3][8];
  load_blocks(rows, kProjectiveNielsWords, w);
  ProjectiveNielsV n;
  n.YpX = {{w[0][0], w[0][1], w[0][2], w[0][3], w[0][4]}};
  n.YmX = {{w[0][5], w[0][6], w[0][7], w[1][0], w[1][1]}};
  n.Z2 = {{w[1][2], w[1][3], w[1][4], w[1][5], w[1][6]}};
  n.T2d = {{w[1][7], w[2][0], w[2][1], w[2][2], w[2][3]}};
  return n;
}

QUORV_IFMA_INLINE AffineNielsV
load_affine_niels(const std::uint64_t* const rows[8]) {
  V w[2][8];
  load_blocks(rows, kAffineNielsWords, w);
  AffineNielsV n;
  n.ypx = {{w[0][0], w[0][1], w[0][2], w[0][3], w[0][4]}};
  n.ymx = {{w[0][5], w[0][6], w[0][7], w[1][0], w[1][1]}};
  n.xy2d = {{w[1][2], w[1][3], w[1][4], w[1][5], w[1][6]}};
  return n;
}

QUORV_IFMA_INLINE void store4(const FeV& a, const FeV& b, const FeV& c,
                              const FeV& d, std::uint64_t* const rows[8]) {
  const V zero = _mm512_setzero_si512();
  V w[3][8] = {{a.v[0], a.v[1], a.v[2], a.v[3], a.v[4], b.v[0], b.v[1], b.v[2]},
               {b.v[3], b.v[4], c.v[0], c.v[1], c.v[2], c.v[3], c.v[4], d.v[0]},
               {d.v[1], d.v[2], d.v[3], d.v[4], zero, zero, zero, zero}};
  for (std::size_t blk = 0; blk < 3; ++blk) {
    transpose8(w[blk]);
    const auto m = static_cast<__mmask8>(blk < 2 ? 0xFF : 0x0F);
    for (int l = 0; l < 8; ++l)
      _mm512_mask_storeu_epi64(rows[l] + 8 * blk, m, w[blk][l]);
  }
}

QUORV_IFMA_INLINE void store_extended(const ExtendedV& e,
                                      std::uint64_t* const rows[8]) {
  store4(e.X, e.Y, e.Z, e.T, rows);
}

QUORV_IFMA_INLINE void store_projective_niels(const ProjectiveNielsV& n,
                                              std::uint64_t* const rows[8]) {
  store4(n.YpX, n.YmX, n.Z2, n.T2d, rows);
}

// Row pointers into an array of structs of group.h (Fe limbs are the only
// members, so the struct is its limbs in order).
template <class T>
const std::uint64_t* words_of(const T& x) {
  static_assert(sizeof(T) % sizeof(std::uint64_t) == 0);
  return reinterpret_cast<const std::uint64_t*>(&x);
}
template <class T>
std::uint64_t* words_of(T& x) {
  static_assert(sizeof(T) % sizeof(std::uint64_t) == 0);
  return reinterpret_cast<std::uint64_t*>(&x);
}

static_assert(sizeof(detail::Extended) == kExtendedWords * 8);
static_assert(sizeof(detail::AffineNiels) == kAffineNielsWords * 8);

}  // namespace crypto::ed25519::vector
