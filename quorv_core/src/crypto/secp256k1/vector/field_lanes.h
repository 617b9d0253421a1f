// Internal to crypto/secp256k1: the field of its field.h on eight vector
// lanes (AVX-512 IFMA), for the public-data batch products. This folder is a
// layer below crypto/secp256k1 (it includes nothing from there): elements
// pass in and out as bare limbs, and crypto/secp256k1/lanes.h joins them to
// the scalar types.
//
// The limbs are those of field.h (five of 52 bits), one element per 64-bit
// lane: register i holds limb i of eight independent elements. IFMA's
// multiply-add reads only the low 52 bits of each factor, so the factors of
// a product must have every limb below 2^52. Two types keep that apart, as
// BoringSSL's fe / fe_loose do:
//   Fe8       tight: limbs 0..3 below 2^52, limb 4 below 2^49 (every product
//             and carry() gives this); the only input of mul and sqr.
//   Fe8Loose  a sum or difference of tight values (limbs below 2^62); it
//             must go through carry() before it is multiplied.
// A value of either type is congruent mod p to what it stands for; tight
// values are below 2^257, not necessarily below p.
//
// Everything here is compiled for AVX-512 by target attributes and may only
// run where util::cpu::vector_lanes_enabled() says so. The functions have no
// branch on the values, but they serve only the variable-time (public-data)
// paths: generation stays on the portable path.
#pragma once

// GCC 12 reports its own _mm512_undefined_epi32 (used inside the shift and
// broadcast intrinsics) as (maybe) uninitialised once they are inlined; the
// warning points into the intrinsics header, so it is silenced there only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <cstddef>
#include <cstdint>

#define QUORV_LANES_TARGET \
  __attribute__((target("avx512f,avx512vl,avx512bw,avx512dq,avx512ifma")))
#define QUORV_LANES_INLINE                                                 \
  inline __attribute__((always_inline, target("avx512f,avx512vl,avx512bw," \
                                              "avx512dq,avx512ifma")))

namespace crypto::secp256k1::detail::lanes {

inline constexpr std::size_t kLanes = 8;

// As in field.h: limb masks, 2^260 mod p (limb 5 onto limb 0) and
// 2^256 mod p.
inline constexpr std::uint64_t kMask52 = 0xFFFFFFFFFFFFFULL;
inline constexpr std::uint64_t kMask48 = 0x0FFFFFFFFFFFFULL;
inline constexpr std::uint64_t kR260 = 0x1000003D10ULL;
inline constexpr std::uint64_t kR256 = 0x1000003D1ULL;
// β of group.h (a cube root of unity mod p), in limbs.
inline constexpr std::uint64_t kBetaLimbs[5] = {
    0x96c28719501eeULL, 0x7512f58995c13ULL, 0xc3434e99cf049ULL,
    0x7106e64479eaULL, 0x7ae96a2b657cULL};

// Eight elements in memory, lane-major (limb i of lane k is n[i][k]): the
// form the batch code keeps between operations. Tight unless said otherwise.
struct alignas(64) FeLanes {
  std::uint64_t n[5][kLanes];
};

struct Fe8 {
  __m512i n[5];
};

struct Fe8Loose {
  __m512i n[5];
};

QUORV_LANES_INLINE __m512i splat(std::uint64_t v) {
  return _mm512_set1_epi64(static_cast<long long>(v));
}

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

// One tight element (as limbs) in every lane.
QUORV_LANES_INLINE Fe8 fe8_splat(const std::uint64_t (&limbs)[5]) {
  Fe8 r;
  for (int i = 0; i < 5; ++i) r.n[i] = splat(limbs[i]);
  return r;
}

QUORV_LANES_INLINE Fe8Loose fe8_loose(const Fe8& a) {
  Fe8Loose r;
  for (int i = 0; i < 5; ++i) r.n[i] = a.n[i];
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
  const __m512i m52 = splat(kMask52), m48 = splat(kMask48);
  __m512i t0 = a.n[0], t1 = a.n[1], t2 = a.n[2], t3 = a.n[3], t4 = a.n[4];
  const __m512i top = _mm512_srli_epi64(t4, 48);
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

QUORV_LANES_INLINE Fe8Loose fe8_sub(const Fe8& a, const Fe8& b) {
  return fe8_sub(fe8_loose(a), b);
}

QUORV_LANES_INLINE Fe8 fe8_neg(const Fe8& a) {
  return fe8_carry(fe8_sub(fe8_from_int(0), a));
}

// The lanes whose value is 0 mod p. A tight value is below 2p, so it is
// either 0 or p, each with a single limb pattern.
QUORV_LANES_INLINE __mmask8 fe8_is_zero(const Fe8& a) {
  const std::uint64_t p[5] = {0xFFFFEFFFFFC2FULL, kMask52, kMask52, kMask52,
                              kMask48};
  __mmask8 zero = 0xFF, is_p = 0xFF;
  for (int i = 0; i < 5; ++i) {
    zero = _mm512_mask_cmpeq_epi64_mask(zero, a.n[i], _mm512_setzero_si512());
    is_p = _mm512_mask_cmpeq_epi64_mask(is_p, a.n[i], splat(p[i]));
  }
  return static_cast<__mmask8>(zero | is_p);
}

// Columns z[0..9] of a product (each below 2^57, z[9] below 2^52) back to a
// tight element. Limbs 5..9 weigh 2^260 = R mod p (R = 0x1000003D10 < 2^37)
// more than limbs 0..4: they are carried to 52 bits and folded on by IFMA's
// low and high halves; what spills past limb 4 (d5, and the bits of limb 4
// above 2^48) folds once more by 2^256 = 0x1000003D1 before the final carry
// pass, which therefore ends on limb 4 below 2^48 + 1.
QUORV_LANES_INLINE Fe8 fe8_reduce(__m512i (&z)[10]) {
  const __m512i m52 = splat(kMask52), m48 = splat(kMask48);
  const __m512i r = splat(kR260), c = splat(kR256);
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
  const __m512i d5 =
      _mm512_madd52hi_epu64(_mm512_setzero_si512(), z[9], r);  // < 2^32
  z[4] = _mm512_add_epi64(z[4], _mm512_srli_epi64(z[3], 52));
  z[3] = _mm512_and_si512(z[3], m52);
  // d5 weighs 2^260 = 16·2^256.
  const __m512i u =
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

QUORV_LANES_INLINE Fe8 fe8_mul(const Fe8& a, const Fe8& b) {
  __m512i z[10];
#pragma GCC unroll 10
  for (int k = 0; k < 10; ++k) z[k] = _mm512_setzero_si512();
#pragma GCC unroll 5
  for (int i = 0; i < 5; ++i) {
#pragma GCC unroll 5
    for (int j = 0; j < 5; ++j) {
      z[i + j] = _mm512_madd52lo_epu64(z[i + j], a.n[i], b.n[j]);
      z[i + j + 1] = _mm512_madd52hi_epu64(z[i + j + 1], a.n[i], b.n[j]);
    }
  }
  return fe8_reduce(z);
}

// The ten cross products once, doubled by a shift, then the five squares.
QUORV_LANES_INLINE Fe8 fe8_sqr(const Fe8& a) {
  __m512i z[10];
#pragma GCC unroll 10
  for (int k = 0; k < 10; ++k) z[k] = _mm512_setzero_si512();
#pragma GCC unroll 5
  for (int i = 0; i < 5; ++i) {
#pragma GCC unroll 4
    for (int j = i + 1; j < 5; ++j) {
      z[i + j] = _mm512_madd52lo_epu64(z[i + j], a.n[i], a.n[j]);
      z[i + j + 1] = _mm512_madd52hi_epu64(z[i + j + 1], a.n[i], a.n[j]);
    }
  }
#pragma GCC unroll 10
  for (int k = 0; k < 10; ++k) z[k] = _mm512_slli_epi64(z[k], 1);
#pragma GCC unroll 5
  for (int i = 0; i < 5; ++i) {
    z[2 * i] = _mm512_madd52lo_epu64(z[2 * i], a.n[i], a.n[i]);
    z[2 * i + 1] = _mm512_madd52hi_epu64(z[2 * i + 1], a.n[i], a.n[i]);
  }
  return fe8_reduce(z);
}

// 2a and 3a, for tight a (limbs below 2^54).
QUORV_LANES_INLINE Fe8Loose fe8_mul2(const Fe8& a) {
  return fe8_add(fe8_loose(a), fe8_loose(a));
}
QUORV_LANES_INLINE Fe8Loose fe8_mul3(const Fe8& a) {
  return fe8_add(fe8_mul2(a), fe8_loose(a));
}

// Eight normalised elements given as four little-endian 64-bit words per
// lane (w[i] holds word i of every lane), as the tables store them.
QUORV_LANES_INLINE Fe8 fe8_from_words(const __m512i* w) {
  const __m512i m52 = splat(kMask52);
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
  const __m512i m52 = splat(kMask52), m48 = splat(kMask48);
  const __m512i c = splat(kR256);
  Fe8 t = fe8_carry(fe8_loose(a));  // limb 4 below 2^48 + 2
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
QUORV_LANES_INLINE void fe8_to_words(const Fe8& a, __m512i* w) {
  w[0] = _mm512_or_si512(a.n[0], _mm512_slli_epi64(a.n[1], 52));
  w[1] = _mm512_or_si512(_mm512_srli_epi64(a.n[1], 12),
                         _mm512_slli_epi64(a.n[2], 40));
  w[2] = _mm512_or_si512(_mm512_srli_epi64(a.n[2], 24),
                         _mm512_slli_epi64(a.n[3], 28));
  w[3] = _mm512_or_si512(_mm512_srli_epi64(a.n[3], 36),
                         _mm512_slli_epi64(a.n[4], 16));
}

// 8x8 transpose of 64-bit words: out[j] holds word j of rows 0..7.
QUORV_LANES_INLINE void transpose8(const __m512i (&in)[8], __m512i (&out)[8]) {
  __m512i t[8], s[8];
  for (int i = 0; i < 4; ++i) {
    t[2 * i] = _mm512_unpacklo_epi64(in[2 * i], in[2 * i + 1]);
    t[2 * i + 1] = _mm512_unpackhi_epi64(in[2 * i], in[2 * i + 1]);
  }
  // t[0] = r0w0 r1w0 | r0w2 r1w2 | r0w4 r1w4 | r0w6 r1w6, t[1] the odd words.
  for (int i = 0; i < 2; ++i) {
    for (int h = 0; h < 2; ++h) {
      const __m512i a = t[4 * i + h], b = t[4 * i + 2 + h];
      s[4 * i + h] = _mm512_shuffle_i64x2(a, b, 0x88);      // words 0,4 (1,5)
      s[4 * i + 2 + h] = _mm512_shuffle_i64x2(a, b, 0xDD);  // words 2,6 (3,7)
    }
  }
  // s[0] = r0w0 r1w0 | r0w4 r1w4 | r2w0 r3w0 | r2w4 r3w4 (rows 0-3);
  // s[4] the same for rows 4-7; s[1] words 1,5; s[2] words 2,6; s[3] 3,7.
  for (int q = 0; q < 4; ++q) {
    out[q] = _mm512_shuffle_i64x2(s[q], s[4 + q], 0x88);
    out[q + 4] = _mm512_shuffle_i64x2(s[q], s[4 + q], 0xDD);
  }
}

// Lane k of a lane-major element as limbs, and back (tight limbs only).
inline void lane_get(const FeLanes& a, std::size_t k, std::uint64_t (&out)[5]) {
  for (int i = 0; i < 5; ++i) out[i] = a.n[i][k];
}

inline void lane_set(FeLanes& a, std::size_t k, const std::uint64_t (&in)[5]) {
  for (int i = 0; i < 5; ++i) a.n[i][k] = in[i];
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

}  // namespace crypto::secp256k1::detail::lanes
