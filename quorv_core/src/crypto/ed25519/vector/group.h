// SPDX-License-Identifier: MIT
// The point models of crypto/ed25519/group.h on eight lanes: the same
// formulas (complete on edwards25519), every coordinate an Fe8
// (vector/field.h). Lane l of a result is what group.h computes from lane l of
// the inputs. Lane code only (util/lanes.h), like vector/field.h.
#pragma once

#include <cstdint>

#include "crypto/ed25519/group.h"
#include "crypto/ed25519/vector/field.h"

namespace crypto::ed25519::vector {

struct Completed8;
struct ProjectiveNiels8;
struct AffineNiels8;

struct Projective8 {
  Fe8 X, Y, Z;
};

struct Extended8 {
  Fe8 X, Y, Z, T;
};

struct Completed8 {
  Fe8 X, Y, Z, T;
};

struct ProjectiveNiels8 {
  Fe8 YpX, YmX, Z2, T2d;
};

struct AffineNiels8 {
  Fe8 ypx, ymx, xy2d;
};

QUORV_LANES_INLINE Extended8 identity8() {
  const Fe8 zero = fe8_splat(Fe::zero()), one = fe8_splat(Fe::one());
  return {zero, one, one, zero};
}

QUORV_LANES_INLINE Extended8 to_extended(const Completed8& c) {
  return {fe8_mul(c.X, c.T), fe8_mul(c.Y, c.Z), fe8_mul(c.Z, c.T),
          fe8_mul(c.X, c.Y)};
}

QUORV_LANES_INLINE Projective8 to_projective(const Completed8& c) {
  return {fe8_mul(c.X, c.T), fe8_mul(c.Y, c.Z), fe8_mul(c.Z, c.T)};
}

QUORV_LANES_INLINE Projective8 to_projective(const Extended8& e) {
  return {e.X, e.Y, e.Z};
}

QUORV_LANES_INLINE ProjectiveNiels8 to_niels(const Extended8& e) {
  return {fe8_carry(fe8_add(e.Y, e.X)), fe8_carry(fe8_sub(e.Y, e.X)),
          fe8_carry(fe8_add(e.Z, e.Z)), fe8_mul(e.T, fe8_splat(kEdwardsD2))};
}

QUORV_LANES_INLINE Extended8 neg(const Extended8& e) {
  return {fe8_neg(e.X), e.Y, e.Z, fe8_neg(e.T)};
}

// dbl-2008-hwcd, as Projective::dbl.
QUORV_LANES_INLINE Completed8 dbl(const Projective8& p) {
  const Fe8 xx = fe8_sqr(p.X);
  const Fe8 yy = fe8_sqr(p.Y);
  const Fe8 z_sq = fe8_sqr(p.Z);
  const Fe8Loose zz2 = fe8_add(z_sq, z_sq);
  const Fe8 x_plus_y_sq = fe8_sqr(fe8_carry(fe8_add(p.X, p.Y)));
  const Fe8 yy_plus_xx = fe8_carry(fe8_add(yy, xx));
  const Fe8 yy_minus_xx = fe8_carry(fe8_sub(yy, xx));
  return {fe8_carry(fe8_sub(x_plus_y_sq, yy_plus_xx)), yy_plus_xx, yy_minus_xx,
          fe8_carry(fe8_sub(zz2, yy_minus_xx))};
}

// add-2008-hwcd-3, as Extended::add(ProjectiveNiels).
QUORV_LANES_INLINE Completed8 add(const Extended8& p,
                                  const ProjectiveNiels8& q) {
  const Fe8 pp = fe8_mul(fe8_carry(fe8_add(p.Y, p.X)), q.YpX);
  const Fe8 mm = fe8_mul(fe8_carry(fe8_sub(p.Y, p.X)), q.YmX);
  const Fe8 tt2d = fe8_mul(p.T, q.T2d);
  const Fe8 zz2 = fe8_mul(p.Z, q.Z2);
  return {fe8_carry(fe8_sub(pp, mm)), fe8_carry(fe8_add(pp, mm)),
          fe8_carry(fe8_add(zz2, tt2d)), fe8_carry(fe8_sub(zz2, tt2d))};
}

// The same with Z2 = 1, as Extended::add(AffineNiels).
QUORV_LANES_INLINE Completed8 add(const Extended8& p, const AffineNiels8& q) {
  const Fe8 pp = fe8_mul(fe8_carry(fe8_add(p.Y, p.X)), q.ypx);
  const Fe8 mm = fe8_mul(fe8_carry(fe8_sub(p.Y, p.X)), q.ymx);
  const Fe8 txy2d = fe8_mul(p.T, q.xy2d);
  const Fe8Loose z2 = fe8_add(p.Z, p.Z);
  return {fe8_carry(fe8_sub(pp, mm)), fe8_carry(fe8_add(pp, mm)),
          fe8_carry(fe8_add(z2, txy2d)), fe8_carry(fe8_sub(z2, txy2d))};
}

// Negates the lanes whose bit in m is set: (x, y) -> (-x, y) swaps Y+X and
// Y-X and negates the T coordinate.
QUORV_LANES_INLINE ProjectiveNiels8 negate_lanes(const ProjectiveNiels8& q,
                                                 __mmask8 m) {
  if (m == 0) return q;
  return {fe8_select(m, q.YpX, q.YmX), fe8_select(m, q.YmX, q.YpX), q.Z2,
          fe8_select(m, q.T2d, fe8_neg(q.T2d))};
}

// The same for an affine addend: (y+x, y-x, 2dxy) -> (y-x, y+x, -2dxy).
QUORV_LANES_INLINE AffineNiels8 negate_lanes(const AffineNiels8& q,
                                             __mmask8 m) {
  if (m == 0) return q;
  return {fe8_select(m, q.ypx, q.ymx), fe8_select(m, q.ymx, q.ypx),
          fe8_select(m, q.xy2d, fe8_neg(q.xy2d))};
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
QUORV_LANES_INLINE void load_blocks(const std::uint64_t* const rows[8],
                                    std::size_t words,
                                    u64x8 (&out)[Blocks][8]) {
  for (std::size_t b = 0; b < Blocks; ++b) {
    const std::size_t n = words - 8 * b < 8 ? words - 8 * b : 8;
    const auto m = static_cast<__mmask8>((1u << n) - 1);
    for (int l = 0; l < 8; ++l)
      out[b][l] = _mm512_maskz_loadu_epi64(m, rows[l] + 8 * b);
    transpose8(out[b]);
  }
}

QUORV_LANES_INLINE Extended8 load_extended(const std::uint64_t* const rows[8]) {
  u64x8 w[3][8];
  load_blocks(rows, kExtendedWords, w);
  Extended8 e;
  e.X = {{w[0][0], w[0][1], w[0][2], w[0][3], w[0][4]}};
  e.Y = {{w[0][5], w[0][6], w[0][7], w[1][0], w[1][1]}};
  e.Z = {{w[1][2], w[1][3], w[1][4], w[1][5], w[1][6]}};
  e.T = {{w[1][7], w[2][0], w[2][1], w[2][2], w[2][3]}};
  return e;
}

QUORV_LANES_INLINE ProjectiveNiels8
load_projective_niels(const std::uint64_t* const rows[8]) {
  u64x8 w[3][8];
  load_blocks(rows, kProjectiveNielsWords, w);
  ProjectiveNiels8 n;
  n.YpX = {{w[0][0], w[0][1], w[0][2], w[0][3], w[0][4]}};
  n.YmX = {{w[0][5], w[0][6], w[0][7], w[1][0], w[1][1]}};
  n.Z2 = {{w[1][2], w[1][3], w[1][4], w[1][5], w[1][6]}};
  n.T2d = {{w[1][7], w[2][0], w[2][1], w[2][2], w[2][3]}};
  return n;
}

QUORV_LANES_INLINE AffineNiels8
load_affine_niels(const std::uint64_t* const rows[8]) {
  u64x8 w[2][8];
  load_blocks(rows, kAffineNielsWords, w);
  AffineNiels8 n;
  n.ypx = {{w[0][0], w[0][1], w[0][2], w[0][3], w[0][4]}};
  n.ymx = {{w[0][5], w[0][6], w[0][7], w[1][0], w[1][1]}};
  n.xy2d = {{w[1][2], w[1][3], w[1][4], w[1][5], w[1][6]}};
  return n;
}

QUORV_LANES_INLINE void store4(const Fe8& a, const Fe8& b, const Fe8& c,
                               const Fe8& d, std::uint64_t* const rows[8]) {
  const u64x8 zero = _mm512_setzero_si512();
  u64x8 w[3][8] = {
      {a.n[0], a.n[1], a.n[2], a.n[3], a.n[4], b.n[0], b.n[1], b.n[2]},
      {b.n[3], b.n[4], c.n[0], c.n[1], c.n[2], c.n[3], c.n[4], d.n[0]},
      {d.n[1], d.n[2], d.n[3], d.n[4], zero, zero, zero, zero}};
  for (std::size_t blk = 0; blk < 3; ++blk) {
    transpose8(w[blk]);
    const auto m = static_cast<__mmask8>(blk < 2 ? 0xFF : 0x0F);
    for (int l = 0; l < 8; ++l)
      _mm512_mask_storeu_epi64(rows[l] + 8 * blk, m, w[blk][l]);
  }
}

QUORV_LANES_INLINE void store_extended(const Extended8& e,
                                       std::uint64_t* const rows[8]) {
  store4(e.X, e.Y, e.Z, e.T, rows);
}

QUORV_LANES_INLINE void store_projective_niels(const ProjectiveNiels8& n,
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
