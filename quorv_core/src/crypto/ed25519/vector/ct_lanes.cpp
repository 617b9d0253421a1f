// SPDX-License-Identifier: MIT
// The constant-time fixed-base products of ct_lanes.h: eight scalars at a
// time, lane l walking the 64 table rows with the radix-16 digits of its own
// scalar. A digit d selects entry |d| - 1 of its row (the identity for
// d = 0), negated for d < 0, exactly as FixedBaseCt::mul does, and the
// additions are the same complete formulas, so each lane gives the portable
// point.
#include "crypto/ed25519/vector/ct_lanes.h"

#include <algorithm>
#include <array>

#include "crypto/ed25519/recode.h"
#include "crypto/ed25519/vector/group.h"
#include "util/secret.h"

namespace crypto::ed25519::vector {

using detail::AffineNiels;
using detail::Extended;
using detail::PointAccess;

namespace {

constexpr std::size_t kNielsWords = kAffineNielsWords;

// Row i of the digits of a group: lane l's digit i at [i][l].
using GroupDigits = std::array<std::array<std::int8_t, kLanes>, kCtRows>;

// A table word in every lane, kept a plain load: the empty asm stops the
// compiler from folding the broadcast into the blend that follows, which
// would make it a load under the lane's secret mask.
QUORV_LANES_INLINE u64x8 public_word(std::uint64_t w) {
  u64x8 v = splat(w);
  __asm__("" : "+v"(v));
  return v;
}

// Entry |d| of the row in each lane (the identity where d = 0), negated in
// the lanes of `negative`. Every entry is read for every lane.
QUORV_LANES_INLINE AffineNiels8 select_row(const AffineNiels* row, u64x8 abs,
                                           __mmask8 negative) {
  const Fe8 one = fe8_splat(Fe::one()), zero = fe8_splat(Fe::zero());
  u64x8 w[kNielsWords];
  for (std::size_t k = 0; k < 5; ++k) {
    w[k] = one.n[k];
    w[5 + k] = one.n[k];
    w[10 + k] = zero.n[k];
  }
  for (std::size_t j = 0; j < kCtColumns; ++j) {
    const __mmask8 hit =
        _mm512_cmpeq_epi64_mask(abs, splat(static_cast<std::uint64_t>(j + 1)));
    const std::uint64_t* e = words_of(row[j]);
#pragma GCC unroll 15
    for (std::size_t k = 0; k < kNielsWords; ++k)
      w[k] = _mm512_mask_blend_epi64(hit, w[k], public_word(e[k]));
  }
  // y + x of a table entry is a sum of two tight elements: carried here, as
  // the lanes multiply 52-bit limbs only.
  const Fe8 ypx = fe8_carry(Fe8Loose(w[0], w[1], w[2], w[3], w[4]));
  const Fe8 ymx = {{w[5], w[6], w[7], w[8], w[9]}};
  const Fe8 xy2d = {{w[10], w[11], w[12], w[13], w[14]}};
  // -(x, y) = (-x, y): y + x and y - x change places, 2dxy its sign.
  return {fe8_select(negative, ypx, ymx), fe8_select(negative, ymx, ypx),
          fe8_select(negative, xy2d, fe8_neg(xy2d))};
}

QUORV_LANES_TARGET void mul_group(const AffineNiels* table,
                                  const GroupDigits& digits,
                                  Extended out[kLanes]) {
  Extended8 q = identity8();
  for (std::size_t i = 0; i < kCtRows; ++i) {
    const u64x8 d = _mm512_cvtepi8_epi64(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(digits[i].data())));
    const AffineNiels8 entry = select_row(
        &table[i * kCtColumns], _mm512_abs_epi64(d), _mm512_movepi64_mask(d));
    q = to_extended(add(q, entry));
  }
  std::uint64_t* rows[kLanes];
  for (std::size_t l = 0; l < kLanes; ++l) rows[l] = words_of(out[l]);
  store_extended(q, rows);
}

}  // namespace

void mul_ct(CtTable table, std::span<const Scalar> s, std::span<Point> out) {
  util::Secret<GroupDigits> digits;
  util::Secret<std::array<Extended, kLanes>> result;
  for (std::size_t g = 0; g < s.size(); g += kLanes) {
    const std::size_t m = std::min(kLanes, s.size() - g);
    for (std::size_t l = 0; l < kLanes; ++l) {
      // Lanes past the end take the digits of zero.
      if (l < m) {
        const auto d = detail::radix16(s[g + l]);
        for (std::size_t i = 0; i < kCtRows; ++i) (*digits)[i][l] = (*d)[i];
      } else {
        for (std::size_t i = 0; i < kCtRows; ++i) (*digits)[i][l] = 0;
      }
    }
    mul_group(table.data(), *digits, result->data());
    for (std::size_t l = 0; l < m; ++l)
      out[g + l] = PointAccess::make((*result)[l]);
  }
}

}  // namespace crypto::ed25519::vector
