// GF(2^255 - 19) on eight AVX-512 lanes with IFMA (52-bit multiply-add).
//
// An FeV holds eight field elements, one per 64-bit lane: limb j of element
// l is lane l of v[j]. The radix is 2^51, as in the portable field.h, so a
// tight Fe (limbs < 2^52) moves into a lane as it is and back out the same
// way. IFMA multiplies the low 52 bits of its operands, so every limb that
// enters a product must be below 2^52: every operation here returns limbs
// below 2^51 + 2^15 ("tight"), the one exception being add_loose, whose
// result may only be subtracted from or carried.
//
// Only code compiled with QUORV_IFMA_TARGET may include this header, and it
// may only run where util::cpu::has_avx512_ifma() holds. Nothing here
// branches on an element's value; the callers are variable-time code on
// public data all the same.
#pragma once

// GCC 12's AVX-512 intrinsics start from _mm512_undefined_epi32(), which
// reads an uninitialised variable on purpose and trips -W(maybe-)uninitialized
// wherever they are inlined (GCC bug 105593, fixed in GCC 13). The warnings
// stay off for the rest of every file that includes this header.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "crypto/ed25519/field.h"

#define QUORV_IFMA_TARGET \
  __attribute__((target("avx512f,avx512vl,avx512dq,avx512bw,avx512ifma")))
#define QUORV_IFMA_INLINE                                      \
  inline                                                       \
      __attribute__((always_inline, target("avx512f,avx512vl," \
                                           "avx512dq,avx512bw,avx512ifma")))

namespace crypto::ed25519::vector {

inline constexpr std::size_t kLanes = 8;
using V = __m512i;

// Eight tight elements (limbs < 2^51 + 2^15).
struct FeV {
  V v[5];
};

// Eight elements whose limbs may reach 2^53 (the sum of two tight ones).
struct FeVLoose {
  V v[5];
  QUORV_IFMA_INLINE FeVLoose(const FeV& a)  // NOLINT: implicit
      : v{a.v[0], a.v[1], a.v[2], a.v[3], a.v[4]} {}
  QUORV_IFMA_INLINE FeVLoose(V l0, V l1, V l2, V l3, V l4)
      : v{l0, l1, l2, l3, l4} {}
};

QUORV_IFMA_INLINE V splat(std::uint64_t x) {
  return _mm512_set1_epi64(static_cast<long long>(x));
}

QUORV_IFMA_INLINE FeV fe_splat(const Fe& a) {
  const auto& l = a.limbs();
  return {{splat(l[0]), splat(l[1]), splat(l[2]), splat(l[3]), splat(l[4])}};
}

// Limbs below 2^64 to tight limbs, same value mod p: the five carries are
// independent (as detail::weak_reduce). Each carry is below 2^13, so limb 0
// gets at most 19 * 2^13 and the others 2^13 on top of 51 bits.
QUORV_IFMA_INLINE FeV carry(V l0, V l1, V l2, V l3, V l4) {
  const V mask = splat(detail::kLow51);
  const V c0 = _mm512_srli_epi64(l0, 51), c1 = _mm512_srli_epi64(l1, 51),
          c2 = _mm512_srli_epi64(l2, 51), c3 = _mm512_srli_epi64(l3, 51),
          c4 = _mm512_srli_epi64(l4, 51);
  return {{_mm512_madd52lo_epu64(_mm512_and_si512(l0, mask), c4, splat(19)),
           _mm512_add_epi64(_mm512_and_si512(l1, mask), c0),
           _mm512_add_epi64(_mm512_and_si512(l2, mask), c1),
           _mm512_add_epi64(_mm512_and_si512(l3, mask), c2),
           _mm512_add_epi64(_mm512_and_si512(l4, mask), c3)}};
}

QUORV_IFMA_INLINE FeV carry(const FeVLoose& a) {
  return carry(a.v[0], a.v[1], a.v[2], a.v[3], a.v[4]);
}

// a + b without a carry: limbs < 2^53.
QUORV_IFMA_INLINE FeVLoose add_loose(const FeV& a, const FeV& b) {
  return {_mm512_add_epi64(a.v[0], b.v[0]), _mm512_add_epi64(a.v[1], b.v[1]),
          _mm512_add_epi64(a.v[2], b.v[2]), _mm512_add_epi64(a.v[3], b.v[3]),
          _mm512_add_epi64(a.v[4], b.v[4])};
}

// a + b, carried. a may be loose.
QUORV_IFMA_INLINE FeV add(const FeVLoose& a, const FeV& b) {
  return carry(
      _mm512_add_epi64(a.v[0], b.v[0]), _mm512_add_epi64(a.v[1], b.v[1]),
      _mm512_add_epi64(a.v[2], b.v[2]), _mm512_add_epi64(a.v[3], b.v[3]),
      _mm512_add_epi64(a.v[4], b.v[4]));
}

// a - b as a + 16p - b, carried (16p limb by limb exceeds every limb of b;
// a may be loose).
QUORV_IFMA_INLINE FeV sub(const FeVLoose& a, const FeV& b) {
  const V k16p0 = splat(36028797018963664);  // 16 * (2^51 - 19)
  const V k16p = splat(36028797018963952);   // 16 * (2^51 - 1)
  return carry(_mm512_sub_epi64(_mm512_add_epi64(a.v[0], k16p0), b.v[0]),
               _mm512_sub_epi64(_mm512_add_epi64(a.v[1], k16p), b.v[1]),
               _mm512_sub_epi64(_mm512_add_epi64(a.v[2], k16p), b.v[2]),
               _mm512_sub_epi64(_mm512_add_epi64(a.v[3], k16p), b.v[3]),
               _mm512_sub_epi64(_mm512_add_epi64(a.v[4], k16p), b.v[4]));
}

QUORV_IFMA_INLINE FeV neg(const FeV& a) {
  const V zero = _mm512_setzero_si512();
  return sub(FeV{{zero, zero, zero, zero, zero}}, a);
}

namespace detail_lanes {

// 19 * x by shifts: x < 2^56 here, so the result stays below 2^61.
QUORV_IFMA_INLINE V times19(V x) {
  return _mm512_add_epi64(_mm512_add_epi64(x, _mm512_slli_epi64(x, 1)),
                          _mm512_slli_epi64(x, 4));
}

// Column k of a * b (value sum over columns of z_k 2^(51k), z_k < 15 * 2^52
// < 2^56). A product of 52-bit limbs a_i b_j < 2^104 comes as its low 52
// bits (at 2^(51(i+j))) and its high 52 bits (at 2^(52 + 51(i+j)), twice the
// weight of column i+j+1), so the high halves are summed apart and doubled.
// One column at a time keeps few accumulators live (no spills).
QUORV_IFMA_INLINE V mul_column(const FeV& a, const FeV& b, int k,
                               V seed = _mm512_setzero_si512()) {
  V lo = seed, hi = _mm512_setzero_si512();
#pragma GCC unroll 5
  for (int i = 0; i < 5; ++i) {
    if (k - i >= 0 && k - i < 5)
      lo = _mm512_madd52lo_epu64(lo, a.v[i], b.v[k - i]);
    if (k - 1 - i >= 0 && k - 1 - i < 5)
      hi = _mm512_madd52hi_epu64(hi, a.v[i], b.v[k - 1 - i]);
  }
  return _mm512_add_epi64(lo, _mm512_add_epi64(hi, hi));
}

// Column k of a^2: the cross products a_i a_j (i < j) count twice, so their
// halves weigh 2 (low) and 4 (high); the squares a_i^2 weigh 1 and 2.
QUORV_IFMA_INLINE V square_column(const FeV& a, int k,
                                  V seed = _mm512_setzero_si512()) {
  V w1 = seed, w2 = _mm512_setzero_si512(), w4 = _mm512_setzero_si512();
  if (k % 2 == 0 && k / 2 < 5)
    w1 = _mm512_madd52lo_epu64(w1, a.v[k / 2], a.v[k / 2]);
  if (k % 2 == 1 && (k - 1) / 2 < 5)
    w2 = _mm512_madd52hi_epu64(w2, a.v[(k - 1) / 2], a.v[(k - 1) / 2]);
#pragma GCC unroll 5
  for (int i = 0; i < 5; ++i) {
    const int j = k - i, jh = k - 1 - i;
    if (i < j && j < 5) w2 = _mm512_madd52lo_epu64(w2, a.v[i], a.v[j]);
    if (i < jh && jh < 5) w4 = _mm512_madd52hi_epu64(w4, a.v[i], a.v[jh]);
  }
  return _mm512_add_epi64(
      w1, _mm512_add_epi64(_mm512_slli_epi64(w2, 1), _mm512_slli_epi64(w4, 2)));
}

}  // namespace detail_lanes

// a * b: column k + 5 is folded into column k with 2^255 = 19 mod p (19 * z
// < 2^61) as the sum that column k starts from, then all are carried.
QUORV_IFMA_INLINE FeV mul(const FeV& a, const FeV& b) {
  using detail_lanes::mul_column;
  V r[5];
#pragma GCC unroll 5
  for (int k = 0; k < 5; ++k)
    r[k] = mul_column(a, b, k, detail_lanes::times19(mul_column(a, b, k + 5)));
  return carry(r[0], r[1], r[2], r[3], r[4]);
}

// a^2, as mul.
QUORV_IFMA_INLINE FeV square(const FeV& a) {
  using detail_lanes::square_column;
  V r[5];
#pragma GCC unroll 5
  for (int k = 0; k < 5; ++k)
    r[k] = square_column(a, k, detail_lanes::times19(square_column(a, k + 5)));
  return carry(r[0], r[1], r[2], r[3], r[4]);
}

// a^(2^k), k >= 1.
QUORV_IFMA_INLINE FeV pow2k(const FeV& a, unsigned k) {
  FeV r = square(a);
  for (unsigned i = 1; i < k; ++i) r = square(r);
  return r;
}

// Lane l of the result is lane l of b where bit l of m is set, else of a.
QUORV_IFMA_INLINE FeV select(const FeV& a, const FeV& b, __mmask8 m) {
  return {{_mm512_mask_blend_epi64(m, a.v[0], b.v[0]),
           _mm512_mask_blend_epi64(m, a.v[1], b.v[1]),
           _mm512_mask_blend_epi64(m, a.v[2], b.v[2]),
           _mm512_mask_blend_epi64(m, a.v[3], b.v[3]),
           _mm512_mask_blend_epi64(m, a.v[4], b.v[4])}};
}

// The canonical limbs (value below p, every limb below 2^51), as
// Fe::to_bytes computes them before packing.
QUORV_IFMA_INLINE FeV freeze(const FeV& a) {
  const V mask = splat(detail::kLow51);
  const FeV t = carry(a.v[0], a.v[1], a.v[2], a.v[3], a.v[4]);
  // t is below 2p, so it is >= p exactly when adding 19 carries out of bit
  // 255; q is that carry.
  V q = _mm512_srli_epi64(_mm512_add_epi64(t.v[0], splat(19)), 51);
  for (int i = 1; i < 5; ++i)
    q = _mm512_srli_epi64(_mm512_add_epi64(t.v[i], q), 51);
  V h[5];
  h[0] = _mm512_madd52lo_epu64(t.v[0], q, splat(19));
  for (int i = 1; i < 5; ++i) {
    h[i] = _mm512_add_epi64(t.v[i], _mm512_srli_epi64(h[i - 1], 51));
    h[i - 1] = _mm512_and_si512(h[i - 1], mask);
  }
  h[4] = _mm512_and_si512(h[4], mask);
  return {{h[0], h[1], h[2], h[3], h[4]}};
}

// Bit l set when lane l of a and b are equal mod p.
QUORV_IFMA_INLINE __mmask8 equal(const FeV& a, const FeV& b) {
  const FeV x = freeze(a), y = freeze(b);
  __mmask8 m = 0xFF;
  for (int i = 0; i < 5; ++i) m &= _mm512_cmpeq_epi64_mask(x.v[i], y.v[i]);
  return m;
}

// Bit l set when lane l's canonical value is odd ("negative").
QUORV_IFMA_INLINE __mmask8 is_negative(const FeV& a) {
  return _mm512_test_epi64_mask(freeze(a).v[0], splat(1));
}

// ---- moving between lanes and rows ---------------------------------------

// Transposes the 8x8 matrix of 64-bit words in r (row i = r[i]) in place.
QUORV_IFMA_INLINE void transpose8(V r[8]) {
  V t[8], s[8];
  for (int i = 0; i < 4; ++i) {
    t[2 * i] = _mm512_unpacklo_epi64(r[2 * i], r[2 * i + 1]);
    t[2 * i + 1] = _mm512_unpackhi_epi64(r[2 * i], r[2 * i + 1]);
  }
  // t[0] = a0 b0 a2 b2 a4 b4 a6 b6, t[1] = a1 b1 a3 b3 ..., t[2] = c0 d0 ...
  const V lo = _mm512_set_epi64(13, 12, 5, 4, 9, 8, 1, 0);
  const V hi = _mm512_set_epi64(15, 14, 7, 6, 11, 10, 3, 2);
  for (int h = 0; h < 2; ++h) {
    const int b = 4 * h;
    s[b + 0] = _mm512_permutex2var_epi64(t[b + 0], lo, t[b + 2]);
    s[b + 2] = _mm512_permutex2var_epi64(t[b + 0], hi, t[b + 2]);
    s[b + 1] = _mm512_permutex2var_epi64(t[b + 1], lo, t[b + 3]);
    s[b + 3] = _mm512_permutex2var_epi64(t[b + 1], hi, t[b + 3]);
  }
  // s[0] = a0 b0 c0 d0 a4 b4 c4 d4, s[1] = a1 b1 c1 d1 a5 ..., s[4] = e0 f0 ..
  for (int c = 0; c < 4; ++c) {
    r[c] = _mm512_shuffle_i64x2(s[c], s[c + 4], 0x44);
    r[c + 4] = _mm512_shuffle_i64x2(s[c], s[c + 4], 0xEE);
  }
}

// out[w] lane l = rows[l][w] for w < N: eight rows of N words each become N
// vectors. Reads exactly N words of every row.
template <std::size_t N>
QUORV_IFMA_INLINE void load_rows(const std::uint64_t* const rows[8], V out[N]) {
  for (std::size_t b = 0; b < N; b += 8) {
    const std::size_t n = N - b < 8 ? N - b : 8;
    const auto m = static_cast<__mmask8>((1u << n) - 1);
    V r[8];
    for (int l = 0; l < 8; ++l) r[l] = _mm512_maskz_loadu_epi64(m, rows[l] + b);
    transpose8(r);
    for (std::size_t w = 0; w < n; ++w) out[b + w] = r[w];
  }
}

// The inverse of load_rows: rows[l][w] = lane l of in[w]. Writes exactly N
// words of every row.
template <std::size_t N>
QUORV_IFMA_INLINE void store_rows(const V in[N], std::uint64_t* const rows[8]) {
  for (std::size_t b = 0; b < N; b += 8) {
    const std::size_t n = N - b < 8 ? N - b : 8;
    const auto m = static_cast<__mmask8>((1u << n) - 1);
    V r[8];
    for (std::size_t w = 0; w < 8; ++w)
      r[w] = w < n ? in[b + w] : _mm512_setzero_si512();
    transpose8(r);
    for (int l = 0; l < 8; ++l) _mm512_mask_storeu_epi64(rows[l] + b, m, r[l]);
  }
}

}  // namespace crypto::ed25519::vector
