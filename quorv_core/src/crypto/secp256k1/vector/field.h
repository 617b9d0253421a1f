// SPDX-License-Identifier: MIT
// The field of crypto/secp256k1/field.h on eight AVX-512 IFMA lanes, for the
// public-data batch products: one element per 64-bit lane, register i holding
// limb i of eight independent elements. The limbs are field.h's (five of 52
// bits), so an element moves into a lane and back out as it is, and the
// constants are field.h's.
//
// IFMA's multiply-add reads only the low 52 bits of each factor, so the
// factors of a product must have every limb below 2^52. Two types keep that
// apart, the same two on both curves:
//   Fe8       tight: limbs 0..3 below 2^52, limb 4 below 2^49; what fe8_carry,
//             fe8_mul, fe8_sqr and fe8_neg give, and the only input of
//             fe8_mul and fe8_sqr. Congruent mod p to what it stands for and
//             below 2^257, not necessarily below p.
//   Fe8Loose  loose: a sum or difference of a few tight values (limbs below
//             2^62); it must go through fe8_carry before it is multiplied.
//
// Everything here is compiled for AVX-512 by target attributes (util/lanes.h)
// and runs only when the batch interface (crypto/secp256k1/batch) has chosen
// the lanes. The functions have no branch on the values: the constant-time
// batch rows of generation (ct_lanes.cpp) run on them with secret elements,
// as well as the variable-time (public-data) paths.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/secp256k1/field.h"
#include "util/lanes.h"

namespace crypto::secp256k1::vector {

using detail::Fe;
using util::lanes::kLanes;
using util::lanes::splat;
using util::lanes::transpose8;
using util::lanes::u64x8;

// field.h's limb masks, 2^260 mod p (limb 5 onto limb 0) and 2^256 mod p.
inline constexpr std::uint64_t kMask52 = detail::kFeMask52;
inline constexpr std::uint64_t kMask48 = detail::kFeMask48;
inline constexpr std::uint64_t kR260 = detail::kFeR;
inline constexpr std::uint64_t kR256 = detail::kFeR >> 4;

// Eight elements in memory, lane-major (limb i of lane k is n[i][k]): the
// form the batch code keeps between operations. Tight unless said otherwise.
struct alignas(64) FeLanes {
  std::uint64_t n[5][kLanes];
};

struct Fe8 {
  u64x8 n[5];
};

struct Fe8Loose {
  u64x8 n[5];
  Fe8Loose() = default;
  QUORV_LANES_INLINE Fe8Loose(const Fe8& a)  // NOLINT: implicit
      : n{a.n[0], a.n[1], a.n[2], a.n[3], a.n[4]} {}
};

QUORV_LANES_INLINE Fe8 fe8_load(const FeLanes& a) {
  Fe8 r;
  for (int i = 0; i < 5; ++i) r.n[i] = _mm512_load_si512(a.n[i]);
  return r;
}

QUORV_LANES_INLINE void fe8_store(FeLanes& r, const Fe8& a) {
  for (int i = 0; i < 5; ++i) _mm512_store_si512(r.n[i], a.n[i]);
}

// The same small value in every lane.
QUORV_LANES_INLINE Fe8 fe8_from_int(std::uint32_t v) {
  Fe8 r;
  r.n[0] = splat(v);
  for (int i = 1; i < 5; ++i) r.n[i] = _mm512_setzero_si512();
  return r;
}

// One element of magnitude at most 1 in every lane.
QUORV_LANES_INLINE Fe8 fe8_splat(const Fe& a) {
  Fe8 r;
  for (int i = 0; i < 5; ++i) r.n[i] = splat(a.n[i]);
  return r;
}

// Lanes of b where the mask has a bit, of a elsewhere.
QUORV_LANES_INLINE Fe8 fe8_select(__mmask8 m, const Fe8& a, const Fe8& b) {
  Fe8 r;
  for (int i = 0; i < 5; ++i)
    r.n[i] = _mm512_mask_blend_epi64(m, a.n[i], b.n[i]);
  return r;
}

// Tight again: the bits above 2^256 fold onto limb 0 (2^256 = 0x1000003D1
// mod p), then one carry pass. For limbs below 2^62 the fold adds below 2^47
// to limb 0 and limb 4 ends below 2^48 + 2^11.
QUORV_LANES_INLINE Fe8 fe8_carry(const Fe8Loose& a) {
  const u64x8 m52 = splat(kMask52), m48 = splat(kMask48);
  u64x8 t0 = a.n[0], t1 = a.n[1], t2 = a.n[2], t3 = a.n[3], t4 = a.n[4];
  const u64x8 top = _mm512_srli_epi64(t4, 48);
  t4 = _mm512_and_si512(t4, m48);
  t0 = _mm512_madd52lo_epu64(t0, top, splat(kR256));
  t1 = _mm512_add_epi64(t1, _mm512_srli_epi64(t0, 52));
  t0 = _mm512_and_si512(t0, m52);
  t2 = _mm512_add_epi64(t2, _mm512_srli_epi64(t1, 52));
  t1 = _mm512_and_si512(t1, m52);
  t3 = _mm512_add_epi64(t3, _mm512_srli_epi64(t2, 52));
  t2 = _mm512_and_si512(t2, m52);
  t4 = _mm512_add_epi64(t4, _mm512_srli_epi64(t3, 52));
  t3 = _mm512_and_si512(t3, m52);
  return Fe8{{t0, t1, t2, t3, t4}};
}

QUORV_LANES_INLINE Fe8Loose fe8_add(const Fe8Loose& a, const Fe8Loose& b) {
  Fe8Loose r;
  for (int i = 0; i < 5; ++i) r.n[i] = _mm512_add_epi64(a.n[i], b.n[i]);
  return r;
}

// a + 4p - b: limbs below 2^52 + 2^54 for tight a and b (4p's limbs are
// at least those of any tight value, so no lane goes negative).
QUORV_LANES_INLINE Fe8Loose fe8_sub(const Fe8Loose& a, const Fe8& b) {
  const std::uint64_t k4p[5] = {0x3FFFFBFFFFF0BCULL, 0x3FFFFFFFFFFFFCULL,
                                0x3FFFFFFFFFFFFCULL, 0x3FFFFFFFFFFFFCULL,
                                0x3FFFFFFFFFFFCULL};
  Fe8Loose r;
  for (int i = 0; i < 5; ++i)
    r.n[i] = _mm512_sub_epi64(_mm512_add_epi64(a.n[i], splat(k4p[i])), b.n[i]);
  return r;
}

QUORV_LANES_INLINE Fe8 fe8_neg(const Fe8& a) {
  return fe8_carry(fe8_sub(fe8_from_int(0), a));
}

// The lanes whose value is 0 mod p. A tight value is below 2^257 < 3p, so
// it is 0, p or 2p, each with a single limb pattern (limbs 0..3 below 2^52
// leave one way to write a value).
QUORV_LANES_INLINE __mmask8 fe8_is_zero(const Fe8& a) {
  const std::uint64_t p[5] = {0xFFFFEFFFFFC2FULL, kMask52, kMask52, kMask52,
                              kMask48};
  const std::uint64_t p2[5] = {0xFFFFDFFFFF85EULL, kMask52, kMask52, kMask52,
                               2 * kMask48 + 1};
  __mmask8 zero = 0xFF, is_p = 0xFF, is_2p = 0xFF;
  for (int i = 0; i < 5; ++i) {
    zero = _mm512_mask_cmpeq_epi64_mask(zero, a.n[i], _mm512_setzero_si512());
    is_p = _mm512_mask_cmpeq_epi64_mask(is_p, a.n[i], splat(p[i]));
    is_2p = _mm512_mask_cmpeq_epi64_mask(is_2p, a.n[i], splat(p2[i]));
  }
  return static_cast<__mmask8>(zero | is_p | is_2p);
}

// Columns z[0..9] of a product (each below 2^57, z[9] below 2^52) back to a
// tight element. Limbs 5..9 weigh 2^260 = R mod p (R = 0x1000003D10 < 2^37)
// more than limbs 0..4: they are carried to 52 bits and folded on by IFMA's
// low and high halves; what spills past limb 4 (d5, and the bits of limb 4
// above 2^48) folds once more by 2^256 = 0x1000003D1 before the final carry
// pass, which therefore ends on limb 4 below 2^48 + 1.
QUORV_LANES_INLINE Fe8 fe8_reduce(u64x8 (&z)[10]) {
  const u64x8 m52 = splat(kMask52), m48 = splat(kMask48);
  const u64x8 r = splat(kR260), c = splat(kR256);
#pragma GCC unroll 4
  for (int k = 5; k < 9; ++k) {
    z[k + 1] = _mm512_add_epi64(z[k + 1], _mm512_srli_epi64(z[k], 52));
    z[k] = _mm512_and_si512(z[k], m52);
  }
  // z[9] < 2^47 here: the top product a4·b4 is below 2^98.
#pragma GCC unroll 5
  for (int k = 0; k < 4; ++k) {
    z[k] = _mm512_madd52lo_epu64(z[k], z[k + 5], r);
    z[k + 1] = _mm512_madd52hi_epu64(z[k + 1], z[k + 5], r);
  }
  z[4] = _mm512_madd52lo_epu64(z[4], z[9], r);
  const u64x8 d5 =
      _mm512_madd52hi_epu64(_mm512_setzero_si512(), z[9], r);  // < 2^32
  z[4] = _mm512_add_epi64(z[4], _mm512_srli_epi64(z[3], 52));
  z[3] = _mm512_and_si512(z[3], m52);
  // d5 weighs 2^260 = 16·2^256.
  const u64x8 u =
      _mm512_add_epi64(_mm512_srli_epi64(z[4], 48), _mm512_slli_epi64(d5, 4));
  z[4] = _mm512_and_si512(z[4], m48);
  z[0] = _mm512_madd52lo_epu64(z[0], u, c);
  z[1] = _mm512_madd52hi_epu64(z[1], u, c);
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    z[k + 1] = _mm512_add_epi64(z[k + 1], _mm512_srli_epi64(z[k], 52));
    z[k] = _mm512_and_si512(z[k], m52);
  }
  return Fe8{{z[0], z[1], z[2], z[3], z[4]}};
}

// The low and high halves of the partial products accumulate apart and are
// added at the end: each column's chain of dependent multiply-adds is then at
// most five long instead of nine, which is what bounds a product's latency.
QUORV_LANES_INLINE Fe8 fe8_mul(const Fe8& a, const Fe8& b) {
  u64x8 lo[10], hi[10];
#pragma GCC unroll 10
  for (int k = 0; k < 10; ++k) lo[k] = hi[k] = _mm512_setzero_si512();
#pragma GCC unroll 5
  for (int i = 0; i < 5; ++i) {
#pragma GCC unroll 5
    for (int j = 0; j < 5; ++j) {
      lo[i + j] = _mm512_madd52lo_epu64(lo[i + j], a.n[i], b.n[j]);
      hi[i + j + 1] = _mm512_madd52hi_epu64(hi[i + j + 1], a.n[i], b.n[j]);
    }
  }
  u64x8 z[10];
  z[0] = lo[0];
#pragma GCC unroll 8
  for (int k = 1; k < 9; ++k) z[k] = _mm512_add_epi64(lo[k], hi[k]);
  z[9] = hi[9];
  return fe8_reduce(z);
}

// The ten cross products once, doubled by a shift, then the five squares.
QUORV_LANES_INLINE Fe8 fe8_sqr(const Fe8& a) {
  u64x8 lo[10], hi[10], z[10];
#pragma GCC unroll 10
  for (int k = 0; k < 10; ++k) lo[k] = hi[k] = _mm512_setzero_si512();
#pragma GCC unroll 5
  for (int i = 0; i < 5; ++i) {
#pragma GCC unroll 4
    for (int j = i + 1; j < 5; ++j) {
      lo[i + j] = _mm512_madd52lo_epu64(lo[i + j], a.n[i], a.n[j]);
      hi[i + j + 1] = _mm512_madd52hi_epu64(hi[i + j + 1], a.n[i], a.n[j]);
    }
  }
  // As in fe8_mul, the halves apart (columns 0 and 9 get no cross product).
#pragma GCC unroll 10
  for (int k = 0; k < 10; ++k)
    z[k] = _mm512_slli_epi64(_mm512_add_epi64(lo[k], hi[k]), 1);
#pragma GCC unroll 5
  for (int i = 0; i < 5; ++i) {
    z[2 * i] = _mm512_madd52lo_epu64(z[2 * i], a.n[i], a.n[i]);
    z[2 * i + 1] = _mm512_madd52hi_epu64(z[2 * i + 1], a.n[i], a.n[i]);
  }
  return fe8_reduce(z);
}

// 2a and 3a, for tight a (limbs below 2^54).
QUORV_LANES_INLINE Fe8Loose fe8_mul2(const Fe8& a) { return fe8_add(a, a); }
QUORV_LANES_INLINE Fe8Loose fe8_mul3(const Fe8& a) {
  return fe8_add(fe8_mul2(a), a);
}

// Eight normalised elements given as four little-endian 64-bit words per
// lane (w[i] holds word i of every lane), as the tables store them.
QUORV_LANES_INLINE Fe8 fe8_from_words(const u64x8* w) {
  const u64x8 m52 = splat(kMask52);
  Fe8 r;
  r.n[0] = _mm512_and_si512(w[0], m52);
  r.n[1] = _mm512_and_si512(
      _mm512_or_si512(_mm512_srli_epi64(w[0], 52), _mm512_slli_epi64(w[1], 12)),
      m52);
  r.n[2] = _mm512_and_si512(
      _mm512_or_si512(_mm512_srli_epi64(w[1], 40), _mm512_slli_epi64(w[2], 24)),
      m52);
  r.n[3] = _mm512_and_si512(
      _mm512_or_si512(_mm512_srli_epi64(w[2], 28), _mm512_slli_epi64(w[3], 36)),
      m52);
  r.n[4] = _mm512_srli_epi64(w[3], 16);
  return r;
}

// Fully reduced below p, as fe_normalize: the bits above 2^256 fold on, then
// p is subtracted where the value is still p or more (by adding 2^256 - p
// and dropping bit 256).
QUORV_LANES_INLINE Fe8 fe8_normalize(const Fe8& a) {
  const u64x8 m52 = splat(kMask52), m48 = splat(kMask48);
  const u64x8 c = splat(kR256);
  Fe8 t = fe8_carry(a);  // limb 4 below 2^48 + 2
  const __mmask8 top_ones =
      _mm512_cmpeq_epi64_mask(
          _mm512_and_si512(_mm512_and_si512(t.n[1], t.n[2]), t.n[3]), m52) &
      _mm512_cmpeq_epi64_mask(t.n[4], m48) &
      _mm512_cmpge_epu64_mask(t.n[0], splat(0xFFFFEFFFFFC2FULL));
  const __mmask8 over =
      static_cast<__mmask8>(top_ones | _mm512_cmpgt_epu64_mask(t.n[4], m48));
  t.n[0] = _mm512_mask_add_epi64(t.n[0], over, t.n[0], c);
  for (int i = 0; i < 4; ++i) {
    t.n[i + 1] = _mm512_add_epi64(t.n[i + 1], _mm512_srli_epi64(t.n[i], 52));
    t.n[i] = _mm512_and_si512(t.n[i], m52);
  }
  t.n[4] = _mm512_and_si512(t.n[4], m48);
  return t;
}

// Four little-endian 64-bit words per lane of a normalised element (the
// inverse of fe8_from_words).
QUORV_LANES_INLINE void fe8_to_words(const Fe8& a, u64x8* w) {
  w[0] = _mm512_or_si512(a.n[0], _mm512_slli_epi64(a.n[1], 52));
  w[1] = _mm512_or_si512(_mm512_srli_epi64(a.n[1], 12),
                         _mm512_slli_epi64(a.n[2], 40));
  w[2] = _mm512_or_si512(_mm512_srli_epi64(a.n[2], 24),
                         _mm512_slli_epi64(a.n[3], 28));
  w[3] = _mm512_or_si512(_mm512_srli_epi64(a.n[3], 36),
                         _mm512_slli_epi64(a.n[4], 16));
}

// Lane k of a lane-major element as limbs, and back (tight limbs only).
inline void lane_get(const FeLanes& a, std::size_t k, std::uint64_t (&out)[5]) {
  for (int i = 0; i < 5; ++i) out[i] = a.n[i][k];
}

inline void lane_set(FeLanes& a, std::size_t k, const std::uint64_t (&in)[5]) {
  for (int i = 0; i < 5; ++i) a.n[i][k] = in[i];
}

// Lane k of a lane-major element (tight) as a field.h element of magnitude
// 1, and a field.h element into lane k (carried to magnitude 1 first, which
// is tight).
inline Fe fe_from_lane(const FeLanes& a, std::size_t k) {
  Fe r;
  lane_get(a, k, r.n);
  detail::fe_set_magnitude(r, 1, false);
  return r;
}

inline void fe_to_lane(FeLanes& a, std::size_t k, const Fe& v) {
  Fe t = v;
  detail::fe_normalize_weak(t);
  lane_set(a, k, t.n);
}

// The lanes of a exchanged in pairs (0-1, 2-3, ...), in pairs of pairs, and
// in halves.
QUORV_LANES_INLINE Fe8 swap_lanes(const Fe8& a, int distance) {
  Fe8 r;
  for (int i = 0; i < 5; ++i) {
    r.n[i] = distance == 1   ? _mm512_shuffle_epi32(a.n[i], _MM_PERM_BADC)
             : distance == 2 ? _mm512_permutex_epi64(a.n[i], 0x4E)
                             : _mm512_shuffle_i64x2(a.n[i], a.n[i], 0x4E);
  }
  return r;
}

// One inversion for all lanes of a batch (Montgomery's trick across the
// lanes), for the sixteen chains of products that end in `chain` (two per
// lane): lanes_product multiplies the two chains of each lane together and
// the eight lanes' products by a butterfly of lane swaps (in pairs, pairs of
// pairs, halves), keeps the chains (kept_chain[0..1]) and the swapped
// partial products (kept_swapped[0..2]), and returns the product of all
// sixteen, to be inverted. lanes_inverses turns that inverse into each
// chain's (inv[0], inv[1]): the inverse times the product of the other
// fifteen, which the kept partial products give. No branch on the values.
QUORV_LANES_INLINE Fe lanes_product(const Fe8 (&chain)[2], FeLanes* kept_chain,
                                    FeLanes* kept_swapped) {
  fe8_store(kept_chain[0], chain[0]);
  fe8_store(kept_chain[1], chain[1]);
  const Fe8 both = fe8_mul(chain[0], chain[1]);
  const Fe8 p1 = swap_lanes(both, 1);
  const Fe8 t1 = fe8_mul(both, p1);
  const Fe8 p2 = swap_lanes(t1, 2);
  const Fe8 t2 = fe8_mul(t1, p2);
  const Fe8 p3 = swap_lanes(t2, 4);
  fe8_store(kept_swapped[0], p1);
  fe8_store(kept_swapped[1], p2);
  fe8_store(kept_swapped[2], p3);
  FeLanes all;
  fe8_store(all, fe8_mul(t2, p3));
  return fe_from_lane(all, 0);
}

QUORV_LANES_INLINE void lanes_inverses(const Fe& inverse,
                                       const FeLanes* kept_chain,
                                       const FeLanes* kept_swapped,
                                       Fe8 (&inv)[2]) {
  const Fe8 both_inv =
      fe8_mul(fe8_mul(fe8_splat(inverse), fe8_load(kept_swapped[0])),
              fe8_mul(fe8_load(kept_swapped[1]), fe8_load(kept_swapped[2])));
  inv[0] = fe8_mul(both_inv, fe8_load(kept_chain[1]));
  inv[1] = fe8_mul(both_inv, fe8_load(kept_chain[0]));
}

// Kernels over arrays of lane-major elements, for the tests and benchmarks:
// r[i] = a[i]·b[i], a[i]², carry(a[i] - b[i]). Inputs tight. Need IFMA.
QUORV_LANES_TARGET void mul_many(FeLanes* r, const FeLanes* a, const FeLanes* b,
                                 std::size_t count);
QUORV_LANES_TARGET void sqr_many(FeLanes* r, const FeLanes* a,
                                 std::size_t count);
QUORV_LANES_TARGET void sub_many(FeLanes* r, const FeLanes* a, const FeLanes* b,
                                 std::size_t count);
// r[i] = a[i]^((p+1)/4), the square root of a[i] in every lane where it has
// one (the caller checks r[i]² = a[i]); the exponentiation of fe_sqrt, on
// several groups at once so that their squarings overlap.
QUORV_LANES_TARGET void sqrt_many(FeLanes* r, const FeLanes* a,
                                  std::size_t count);
// r[i] = a[i] fully reduced below p.
QUORV_LANES_TARGET void normalize_many(FeLanes* r, const FeLanes* a,
                                       std::size_t count);
// The lanes of a[i] that are 0 mod p, one mask per element.
QUORV_LANES_TARGET void is_zero_many(std::uint8_t* r, const FeLanes* a,
                                     std::size_t count);

}  // namespace crypto::secp256k1::vector
