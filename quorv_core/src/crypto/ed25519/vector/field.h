// SPDX-License-Identifier: MIT
// GF(2^255 - 19) of crypto/ed25519/field.h on eight AVX-512 IFMA lanes
// (52-bit multiply-add), for the public-data batch work: one element per
// 64-bit lane, register i holding limb i of eight independent elements. The
// radix is field.h's, 2^51, so a tight Fe moves into a lane as it is and back
// out the same way, and the constants are field.h's.
//
// IFMA's multiply-add reads only the low 52 bits of each factor, so the
// factors of a product must have every limb below 2^52. Two types keep that
// apart, the same two on both curves:
//   Fe8       tight: every limb below 2^51 + 2^18; what fe8_carry, fe8_mul,
//             fe8_sqr and fe8_neg give, and the only input of fe8_mul and
//             fe8_sqr. Congruent mod p to what it stands for, not
//             necessarily below p.
//   Fe8Loose  loose: a sum or difference of a few tight values (limbs below
//             2^62); it must go through fe8_carry before it is multiplied.
//
// Everything here is compiled for AVX-512 by target attributes (util/lanes.h)
// and runs only when the batch interface (crypto/ed25519/batch) has chosen
// the lanes. Nothing here branches on an element's value: generation's
// constant-time fixed-base products (ct_lanes.cpp) run on these
// functions with secret elements, as well as the variable-time code on
// public data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/ed25519/field.h"
#include "util/lanes.h"

namespace crypto::ed25519::vector {

using util::lanes::kLanes;
using util::lanes::load_rows;
using util::lanes::splat;
using util::lanes::store_rows;
using util::lanes::transpose8;
using util::lanes::u64x8;

struct Fe8 {
  u64x8 n[5];
};

struct Fe8Loose {
  u64x8 n[5];
  Fe8Loose() = default;
  QUORV_LANES_INLINE Fe8Loose(const Fe8& a)  // NOLINT: implicit
      : n{a.n[0], a.n[1], a.n[2], a.n[3], a.n[4]} {}
  QUORV_LANES_INLINE Fe8Loose(u64x8 l0, u64x8 l1, u64x8 l2, u64x8 l3, u64x8 l4)
      : n{l0, l1, l2, l3, l4} {}
};

// One element of field.h (tight) in every lane.
QUORV_LANES_INLINE Fe8 fe8_splat(const Fe& a) {
  const auto& l = a.limbs();
  return {{splat(l[0]), splat(l[1]), splat(l[2]), splat(l[3]), splat(l[4])}};
}

// Limbs below 2^64 to tight limbs, same value mod p: the five carries are
// independent (as detail::weak_reduce). Each carry is below 2^13, so limb 0
// gets at most 19 * 2^13 < 2^18 and the others 2^13 on top of 51 bits.
QUORV_LANES_INLINE Fe8 fe8_carry(u64x8 l0, u64x8 l1, u64x8 l2, u64x8 l3,
                                 u64x8 l4) {
  const u64x8 mask = splat(detail::kLow51);
  const u64x8 c0 = _mm512_srli_epi64(l0, 51), c1 = _mm512_srli_epi64(l1, 51),
              c2 = _mm512_srli_epi64(l2, 51), c3 = _mm512_srli_epi64(l3, 51),
              c4 = _mm512_srli_epi64(l4, 51);
  return {{_mm512_madd52lo_epu64(_mm512_and_si512(l0, mask), c4, splat(19)),
           _mm512_add_epi64(_mm512_and_si512(l1, mask), c0),
           _mm512_add_epi64(_mm512_and_si512(l2, mask), c1),
           _mm512_add_epi64(_mm512_and_si512(l3, mask), c2),
           _mm512_add_epi64(_mm512_and_si512(l4, mask), c3)}};
}

QUORV_LANES_INLINE Fe8 fe8_carry(const Fe8Loose& a) {
  return fe8_carry(a.n[0], a.n[1], a.n[2], a.n[3], a.n[4]);
}

// a + b without a carry.
QUORV_LANES_INLINE Fe8Loose fe8_add(const Fe8Loose& a, const Fe8Loose& b) {
  return {_mm512_add_epi64(a.n[0], b.n[0]), _mm512_add_epi64(a.n[1], b.n[1]),
          _mm512_add_epi64(a.n[2], b.n[2]), _mm512_add_epi64(a.n[3], b.n[3]),
          _mm512_add_epi64(a.n[4], b.n[4])};
}

// a - b as a + 16p - b without a carry (16p limb by limb exceeds every limb
// of a tight b, and a loose a plus 16p stays below 2^63).
QUORV_LANES_INLINE Fe8Loose fe8_sub(const Fe8Loose& a, const Fe8& b) {
  const u64x8 k16p0 = splat(36028797018963664);  // 16 * (2^51 - 19)
  const u64x8 k16p = splat(36028797018963952);   // 16 * (2^51 - 1)
  return {_mm512_sub_epi64(_mm512_add_epi64(a.n[0], k16p0), b.n[0]),
          _mm512_sub_epi64(_mm512_add_epi64(a.n[1], k16p), b.n[1]),
          _mm512_sub_epi64(_mm512_add_epi64(a.n[2], k16p), b.n[2]),
          _mm512_sub_epi64(_mm512_add_epi64(a.n[3], k16p), b.n[3]),
          _mm512_sub_epi64(_mm512_add_epi64(a.n[4], k16p), b.n[4])};
}

QUORV_LANES_INLINE Fe8 fe8_neg(const Fe8& a) {
  const u64x8 zero = _mm512_setzero_si512();
  return fe8_carry(fe8_sub(Fe8{{zero, zero, zero, zero, zero}}, a));
}

namespace detail_lanes {

// 19 * x by shifts: x < 2^56 here, so the result stays below 2^61.
QUORV_LANES_INLINE u64x8 times19(u64x8 x) {
  return _mm512_add_epi64(_mm512_add_epi64(x, _mm512_slli_epi64(x, 1)),
                          _mm512_slli_epi64(x, 4));
}

// Column k of a * b (value sum over columns of z_k 2^(51k), z_k < 15 * 2^52
// < 2^56). A product of 52-bit limbs a_i b_j < 2^104 comes as its low 52
// bits (at 2^(51(i+j))) and its high 52 bits (at 2^(52 + 51(i+j)), twice the
// weight of column i+j+1), so the high halves are summed apart and doubled.
// One column at a time keeps few accumulators live (no spills).
QUORV_LANES_INLINE u64x8 mul_column(const Fe8& a, const Fe8& b, int k,
                                    u64x8 seed = _mm512_setzero_si512()) {
  u64x8 lo = seed, hi = _mm512_setzero_si512();
#pragma GCC unroll 5
  for (int i = 0; i < 5; ++i) {
    if (k - i >= 0 && k - i < 5)
      lo = _mm512_madd52lo_epu64(lo, a.n[i], b.n[k - i]);
    if (k - 1 - i >= 0 && k - 1 - i < 5)
      hi = _mm512_madd52hi_epu64(hi, a.n[i], b.n[k - 1 - i]);
  }
  return _mm512_add_epi64(lo, _mm512_add_epi64(hi, hi));
}

// Column k of a^2: the cross products a_i a_j (i < j) count twice, so their
// halves weigh 2 (low) and 4 (high); the squares a_i^2 weigh 1 and 2.
QUORV_LANES_INLINE u64x8 square_column(const Fe8& a, int k,
                                       u64x8 seed = _mm512_setzero_si512()) {
  u64x8 w1 = seed, w2 = _mm512_setzero_si512(), w4 = _mm512_setzero_si512();
  if (k % 2 == 0 && k / 2 < 5)
    w1 = _mm512_madd52lo_epu64(w1, a.n[k / 2], a.n[k / 2]);
  if (k % 2 == 1 && (k - 1) / 2 < 5)
    w2 = _mm512_madd52hi_epu64(w2, a.n[(k - 1) / 2], a.n[(k - 1) / 2]);
#pragma GCC unroll 5
  for (int i = 0; i < 5; ++i) {
    const int j = k - i, jh = k - 1 - i;
    if (i < j && j < 5) w2 = _mm512_madd52lo_epu64(w2, a.n[i], a.n[j]);
    if (i < jh && jh < 5) w4 = _mm512_madd52hi_epu64(w4, a.n[i], a.n[jh]);
  }
  return _mm512_add_epi64(
      w1, _mm512_add_epi64(_mm512_slli_epi64(w2, 1), _mm512_slli_epi64(w4, 2)));
}

}  // namespace detail_lanes

// a * b: column k + 5 is folded into column k with 2^255 = 19 mod p (19 * z
// < 2^61) as the sum that column k starts from, then all are carried.
QUORV_LANES_INLINE Fe8 fe8_mul(const Fe8& a, const Fe8& b) {
  using detail_lanes::mul_column;
  u64x8 r[5];
#pragma GCC unroll 5
  for (int k = 0; k < 5; ++k)
    r[k] = mul_column(a, b, k, detail_lanes::times19(mul_column(a, b, k + 5)));
  return fe8_carry(r[0], r[1], r[2], r[3], r[4]);
}

// a^2, as fe8_mul.
QUORV_LANES_INLINE Fe8 fe8_sqr(const Fe8& a) {
  using detail_lanes::square_column;
  u64x8 r[5];
#pragma GCC unroll 5
  for (int k = 0; k < 5; ++k)
    r[k] = square_column(a, k, detail_lanes::times19(square_column(a, k + 5)));
  return fe8_carry(r[0], r[1], r[2], r[3], r[4]);
}

// a^(2^k), k >= 1.
QUORV_LANES_INLINE Fe8 fe8_sqr_n(const Fe8& a, unsigned k) {
  Fe8 r = fe8_sqr(a);
  for (unsigned i = 1; i < k; ++i) r = fe8_sqr(r);
  return r;
}

// Lane l of the result is lane l of b where bit l of m is set, else of a.
QUORV_LANES_INLINE Fe8 fe8_select(__mmask8 m, const Fe8& a, const Fe8& b) {
  return {{_mm512_mask_blend_epi64(m, a.n[0], b.n[0]),
           _mm512_mask_blend_epi64(m, a.n[1], b.n[1]),
           _mm512_mask_blend_epi64(m, a.n[2], b.n[2]),
           _mm512_mask_blend_epi64(m, a.n[3], b.n[3]),
           _mm512_mask_blend_epi64(m, a.n[4], b.n[4])}};
}

// The canonical limbs (value below p, every limb below 2^51), as
// Fe::to_bytes computes them before packing.
QUORV_LANES_INLINE Fe8 fe8_normalize(const Fe8& a) {
  const u64x8 mask = splat(detail::kLow51);
  const Fe8 t = fe8_carry(a.n[0], a.n[1], a.n[2], a.n[3], a.n[4]);
  // t is below 2p, so it is >= p exactly when adding 19 carries out of bit
  // 255; q is that carry.
  u64x8 q = _mm512_srli_epi64(_mm512_add_epi64(t.n[0], splat(19)), 51);
  for (int i = 1; i < 5; ++i)
    q = _mm512_srli_epi64(_mm512_add_epi64(t.n[i], q), 51);
  u64x8 h[5];
  h[0] = _mm512_madd52lo_epu64(t.n[0], q, splat(19));
  for (int i = 1; i < 5; ++i) {
    h[i] = _mm512_add_epi64(t.n[i], _mm512_srli_epi64(h[i - 1], 51));
    h[i - 1] = _mm512_and_si512(h[i - 1], mask);
  }
  h[4] = _mm512_and_si512(h[4], mask);
  return {{h[0], h[1], h[2], h[3], h[4]}};
}

// Bit l set when lane l of a and b are equal mod p.
QUORV_LANES_INLINE __mmask8 fe8_equal(const Fe8& a, const Fe8& b) {
  const Fe8 x = fe8_normalize(a), y = fe8_normalize(b);
  __mmask8 m = 0xFF;
  for (int i = 0; i < 5; ++i) m &= _mm512_cmpeq_epi64_mask(x.n[i], y.n[i]);
  return m;
}

// Bit l set when lane l's canonical value is odd ("negative").
QUORV_LANES_INLINE __mmask8 fe8_is_negative(const Fe8& a) {
  return _mm512_test_epi64_mask(fe8_normalize(a).n[0], splat(1));
}

}  // namespace crypto::ed25519::vector
