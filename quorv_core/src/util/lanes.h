// SPDX-License-Identifier: MIT
// The lane toolkit of the vector code (crypto/<curve>/vector): eight 64-bit
// lanes of an AVX-512 register, compiled by target attributes for the
// functions that use them, never by flags for the whole build.
//
// Only the vector folders include this header. A function that holds lane
// code is marked QUORV_LANES_TARGET (or QUORV_LANES_INLINE for the small
// always-inlined helpers) and may only run where the processor has AVX-512
// F, VL, BW, DQ and IFMA: a curve's batch interface (crypto/<curve>/batch)
// asks util::cpu and is the only code that calls into the vector folders.
#pragma once

// The lanes are x86-64's alone: a build without them (QUORV_LANES off, the
// only choice on other processors) leaves the vector folders out, and nothing
// else may include this header.
#if !QUORV_LANES || !defined(__x86_64__)
#error \
    "util/lanes.h: the vector lanes are built on x86-64 with QUORV_LANES only"
#endif

// GCC 12 reports its own _mm512_undefined_epi32 (used inside the shift,
// broadcast and blend intrinsics) as (maybe) uninitialised once they are
// inlined (GCC bug 105593, fixed in GCC 13). The warning points into the
// intrinsics header, so it is silenced there and nowhere else.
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

namespace util::lanes {

inline constexpr std::size_t kLanes = 8;

// Eight 64-bit words, one per lane.
using u64x8 = __m512i;

// The same word in every lane.
QUORV_LANES_INLINE u64x8 splat(std::uint64_t x) {
  return _mm512_set1_epi64(static_cast<long long>(x));
}

// The 8x8 transpose of 64-bit words: out[j] lane i = in[i] lane j.
QUORV_LANES_INLINE void transpose8(const u64x8 (&in)[8], u64x8 (&out)[8]) {
  u64x8 t[8], s[8];
  for (int i = 0; i < 4; ++i) {
    t[2 * i] = _mm512_unpacklo_epi64(in[2 * i], in[2 * i + 1]);
    t[2 * i + 1] = _mm512_unpackhi_epi64(in[2 * i], in[2 * i + 1]);
  }
  // t[0] = r0w0 r1w0 | r0w2 r1w2 | r0w4 r1w4 | r0w6 r1w6, t[1] the odd words.
  for (int i = 0; i < 2; ++i) {
    for (int h = 0; h < 2; ++h) {
      const u64x8 a = t[4 * i + h], b = t[4 * i + 2 + h];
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

// The same transpose in place.
QUORV_LANES_INLINE void transpose8(u64x8 (&r)[8]) {
  const u64x8 in[8] = {r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]};
  transpose8(in, r);
}

// out[w] lane l = rows[l][w] for w < N: eight rows of N words each become N
// vectors. Reads exactly N words of every row (masked loads).
template <std::size_t N>
QUORV_LANES_INLINE void load_rows(const std::uint64_t* const rows[8],
                                  u64x8 out[N]) {
  for (std::size_t b = 0; b < N; b += 8) {
    const std::size_t n = N - b < 8 ? N - b : 8;
    const auto m = static_cast<__mmask8>((1u << n) - 1);
    u64x8 r[8];
    for (int l = 0; l < 8; ++l) r[l] = _mm512_maskz_loadu_epi64(m, rows[l] + b);
    transpose8(r);
    for (std::size_t w = 0; w < n; ++w) out[b + w] = r[w];
  }
}

// The inverse of load_rows: rows[l][w] = lane l of in[w]. Writes exactly N
// words of every row.
template <std::size_t N>
QUORV_LANES_INLINE void store_rows(const u64x8 in[N],
                                   std::uint64_t* const rows[8]) {
  for (std::size_t b = 0; b < N; b += 8) {
    const std::size_t n = N - b < 8 ? N - b : 8;
    const auto m = static_cast<__mmask8>((1u << n) - 1);
    u64x8 r[8];
    for (std::size_t w = 0; w < 8; ++w)
      r[w] = w < n ? in[b + w] : _mm512_setzero_si512();
    transpose8(r);
    for (int l = 0; l < 8; ++l) _mm512_mask_storeu_epi64(rows[l] + b, m, r[l]);
  }
}

}  // namespace util::lanes
