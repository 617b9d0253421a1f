// SPDX-License-Identifier: MIT
// Batch decompression on lanes.
#include <algorithm>

#include "crypto/ed25519/vector/group.h"
#include "crypto/ed25519/vector/lanes.h"

namespace crypto::ed25519::vector {

using detail::Extended;
using detail::PointAccess;

namespace {

// z^(2^250 - 1) and z^11, as pow22501 in field.cpp.
struct Pow22501x8 {
  Fe8 t250;
  Fe8 z11;
};

// z_a_0 stands for z^(2^a - 1). Squaring it b times and multiplying by z_b_0 gives z^(2^(a+b) -
// 1), so the steps run 5, 10, 20, 40, 50, 100, 200, 250. The start is z^22·z^9 = z^31, which is
// 2^5 - 1.
QUORV_LANES_INLINE Pow22501x8 pow22501(const Fe8& z) {
  const Fe8 z2 = fe8_sqr(z);
  const Fe8 z9 = fe8_mul(fe8_sqr_n(z2, 2), z);
  const Fe8 z11 = fe8_mul(z9, z2);
  const Fe8 z_5_0 = fe8_mul(fe8_sqr(z11), z9);
  const Fe8 z_10_0 = fe8_mul(fe8_sqr_n(z_5_0, 5), z_5_0);
  const Fe8 z_20_0 = fe8_mul(fe8_sqr_n(z_10_0, 10), z_10_0);
  const Fe8 z_40_0 = fe8_mul(fe8_sqr_n(z_20_0, 20), z_20_0);
  const Fe8 z_50_0 = fe8_mul(fe8_sqr_n(z_40_0, 10), z_10_0);
  const Fe8 z_100_0 = fe8_mul(fe8_sqr_n(z_50_0, 50), z_50_0);
  const Fe8 z_200_0 = fe8_mul(fe8_sqr_n(z_100_0, 100), z_100_0);
  const Fe8 z_250_0 = fe8_mul(fe8_sqr_n(z_200_0, 50), z_50_0);
  return {z_250_0, z11};
}

struct SqrtRatio8 {
  __mmask8 was_square;
  Fe8 root;
};

// sqrt_ratio_i of field.cpp, lane by lane.
QUORV_LANES_INLINE SqrtRatio8 sqrt_ratio_i(const Fe8& u, const Fe8& v) {
  const Fe8 v3 = fe8_mul(fe8_sqr(v), v);
  const Fe8 v7 = fe8_mul(fe8_sqr(v3), v);
  const Fe8 uv7 = fe8_mul(u, v7);
  // Two squarings and one multiplication turn the exponent 2^250 - 1 into 4·(2^250 - 1) + 1 =
  // 2^252 - 3.
  const Fe8 p58 = fe8_mul(fe8_sqr_n(pow22501(uv7).t250, 2), uv7);  // (p-5)/8
  Fe8 r = fe8_mul(fe8_mul(u, v3), p58);
  const Fe8 check = fe8_mul(v, fe8_sqr(r));
  const Fe8 sqrt_m1 = fe8_splat(kSqrtM1);
  const Fe8 u_neg = fe8_neg(u);
  // The candidate r can miss by a fourth root of unity. If v·r^2 = u it is a root; if it is -u,
  // then r·sqrt(-1) is one, since its square changes sign. The two remaining cases mean u/v has no
  // root, and those lanes stay out of was_square.
  const __mmask8 correct_sign = fe8_equal(check, u);
  const __mmask8 flipped_sign = fe8_equal(check, u_neg);
  const __mmask8 flipped_sign_i = fe8_equal(check, fe8_mul(u_neg, sqrt_m1));
  r = fe8_select(static_cast<__mmask8>(flipped_sign | flipped_sign_i), r,
                 fe8_mul(sqrt_m1, r));
  // Both r and -r are roots; as p is odd, exactly one of a non-zero pair is even, and that one is
  // kept.
  r = fe8_select(fe8_is_negative(r), r, fe8_neg(r));
  return {static_cast<__mmask8>(correct_sign | flipped_sign), r};
}

// Decompresses eight encodings (as Point::decompress_vartime); bit l of the
// result is set when lane l decoded, and out[l] then holds the point.
QUORV_LANES_TARGET unsigned decompress_group(
    const std::array<std::uint8_t, 32>* const in[kLanes],
    Extended out[kLanes]) {
  Fe y[kLanes];
  unsigned sign = 0;
  const std::uint64_t* y_rows[kLanes];
  for (std::size_t l = 0; l < kLanes; ++l) {
    y[l] = Fe::from_bytes(*in[l]);
    // The top bit of byte 31 gives the parity wanted for x. It is gathered into a lane mask: 0x80
    // there in lane 2 sets bit 2.
    sign |= static_cast<unsigned>((*in[l])[31] >> 7) << l;
    y_rows[l] = words_of(y[l]);
  }
  u64x8 limbs[5];
  load_rows<5>(y_rows, limbs);
  const Fe8 Y{{limbs[0], limbs[1], limbs[2], limbs[3], limbs[4]}};
  const Fe8 one = fe8_splat(Fe::one());
  const Fe8 yy = fe8_sqr(Y);
  // The curve equation -x^2 + y^2 = 1 + d·x^2·y^2 gives x^2 = (y^2 - 1)/(d·y^2 + 1), here u/v.
  // Both are carried because they are multiplied next.
  const Fe8 u = fe8_carry(fe8_sub(yy, one));
  const Fe8 v = fe8_carry(fe8_add(fe8_mul(yy, fe8_splat(kEdwardsD)), one));
  const SqrtRatio8 root = sqrt_ratio_i(u, v);
  // The root is the even one; negating zero leaves zero.
  const Fe8 x =
      fe8_select(static_cast<__mmask8>(sign), root.root, fe8_neg(root.root));
  std::uint64_t* rows[kLanes];
  for (std::size_t l = 0; l < kLanes; ++l) rows[l] = words_of(out[l]);
  // All lanes are written, with Z = 1 and T = xy, even those that failed, so a caller must check
  // the lane's bit before using its point.
  store_extended({x, Y, one, fe8_mul(x, Y)}, rows);
  return root.was_square;
}

}  // namespace

void decompress(std::span<const std::array<std::uint8_t, 32>> in,
                std::span<std::optional<Point>> out) {
  for (std::size_t g = 0; g < in.size(); g += kLanes) {
    const std::size_t m = std::min(kLanes, in.size() - g);
    const std::array<std::uint8_t, 32>* group[kLanes];
    // A short last group repeats its final input: with m = 3, lanes 3 to 7 read in[g + 2] again.
    // This keeps every pointer valid, and the loop over m below drops the extra results.
    for (std::size_t l = 0; l < kLanes; ++l)
      group[l] = &in[g + std::min(l, m - 1)];
    Extended points[kLanes];
    const unsigned ok = decompress_group(group, points);
    for (std::size_t l = 0; l < m; ++l) {
      if ((ok >> l) & 1)
        out[g + l] = PointAccess::make(points[l]);
      else
        out[g + l] = std::nullopt;
    }
  }
}

}  // namespace crypto::ed25519::vector
