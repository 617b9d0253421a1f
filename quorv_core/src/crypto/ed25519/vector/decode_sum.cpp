// Batch decompression and the sum of a list on lanes.
#include <algorithm>

#include "crypto/ed25519/vector/group.h"
#include "crypto/ed25519/vector/lanes.h"

namespace crypto::ed25519::vector {

using detail::Extended;
using detail::PointAccess;

namespace {

// z^(2^250 - 1) and z^11, as pow22501 in field.cpp.
struct Pow22501V {
  FeV t250;
  FeV z11;
};

// Each step shifts an exponent of all one bits left by squaring, then multiplies to fill the gap:
// z_5_0 has exponent 2 * 11 + 9 = 31 = 2^5 - 1, and z_10_0 has 31 * 2^5 + 31 = 2^10 - 1.
QUORV_IFMA_INLINE Pow22501V pow22501(const FeV& z) {
  const FeV z2 = square(z);
  const FeV z9 = mul(pow2k(z2, 2), z);
  const FeV z11 = mul(z9, z2);
  const FeV z_5_0 = mul(square(z11), z9);
  const FeV z_10_0 = mul(pow2k(z_5_0, 5), z_5_0);
  const FeV z_20_0 = mul(pow2k(z_10_0, 10), z_10_0);
  const FeV z_40_0 = mul(pow2k(z_20_0, 20), z_20_0);
  const FeV z_50_0 = mul(pow2k(z_40_0, 10), z_10_0);
  const FeV z_100_0 = mul(pow2k(z_50_0, 50), z_50_0);
  const FeV z_200_0 = mul(pow2k(z_100_0, 100), z_100_0);
  const FeV z_250_0 = mul(pow2k(z_200_0, 50), z_50_0);
  return {z_250_0, z11};
}

// Bit l of was_square is set when u/v is a square in lane l, u = 0 included; where it is clear,
// root is not a square root of u/v.
struct SqrtRatioV {
  __mmask8 was_square;
  FeV root;
};

// sqrt_ratio_i of field.cpp, lane by lane.
QUORV_IFMA_INLINE SqrtRatioV sqrt_ratio_i(const FeV& u, const FeV& v) {
  const FeV v3 = mul(square(v), v);
  const FeV v7 = mul(square(v3), v);
  const FeV uv7 = mul(u, v7);
  // Two squarings and one product turn 2^250 - 1 into 4 * (2^250 - 1) + 1 = 2^252 - 3.
  const FeV p58 = mul(pow2k(pow22501(uv7).t250, 2), uv7);  // (p-5)/8
  // A candidate root without an inversion: v * r^2 comes out as u * (u * v^7)^((p-1)/4), which is
  // u times 1, -1, sqrt(-1) or -sqrt(-1) when u and v are nonzero.
  FeV r = mul(mul(u, v3), p58);
  const FeV check = mul(v, square(r));
  const FeV sqrt_m1 = fe_splat(kSqrtM1);
  const FeV u_neg = neg(u);
  const __mmask8 correct_sign = equal(check, u);
  const __mmask8 flipped_sign = equal(check, u_neg);
  const __mmask8 flipped_sign_i = equal(check, mul(u_neg, sqrt_m1));
  // Multiplying r by sqrt(-1) negates v * r^2, so a lane that gave -u now gives u. A lane that
  // gave -u * sqrt(-1) has no root and stays out of was_square.
  r = select(r, mul(sqrt_m1, r),
             static_cast<__mmask8>(flipped_sign | flipped_sign_i));
  r = select(r, neg(r), is_negative(r));
  return {static_cast<__mmask8>(correct_sign | flipped_sign), r};
}

// Decompresses eight encodings (as Point::decompress_vartime); bit l of the
// result is set when lane l decoded, and out[l] then holds the point.
QUORV_IFMA_TARGET unsigned decompress_group(
    const std::array<std::uint8_t, 32>* const in[kLanes],
    Extended out[kLanes]) {
  Fe y[kLanes];
  unsigned sign = 0;
  const std::uint64_t* y_rows[kLanes];
  for (std::size_t l = 0; l < kLanes; ++l) {
    y[l] = Fe::from_bytes(*in[l]);
    sign |= static_cast<unsigned>((*in[l])[31] >> 7) << l;
    y_rows[l] = words_of(y[l]);
  }
  V limbs[5];
  load_rows<5>(y_rows, limbs);
  const FeV Y{{limbs[0], limbs[1], limbs[2], limbs[3], limbs[4]}};
  const FeV one = fe_splat(Fe::one());
  const FeV yy = square(Y);
  // The curve equation -x^2 + y^2 = 1 + d x^2 y^2 solved for x^2 gives u/v = (y^2 - 1) / (d y^2 +
  // 1).
  const FeV u = sub(yy, one);
  const FeV v = add(mul(yy, fe_splat(kEdwardsD)), one);
  const SqrtRatioV root = sqrt_ratio_i(u, v);
  // The root is the even one; negating zero leaves zero.
  const FeV x = select(root.root, neg(root.root), static_cast<__mmask8>(sign));
  std::uint64_t* rows[kLanes];
  for (std::size_t l = 0; l < kLanes; ++l) rows[l] = words_of(out[l]);
  // Every lane is stored, failed ones too, so the caller must test the lane's bit before using its
  // point.
  store_extended({x, Y, one, mul(x, Y)}, rows);
  return root.was_square;
}

// Lane l of the result is the sum of points[i] for i = l mod 8.
QUORV_IFMA_TARGET void sum_lanes(std::span<const Point> points,
                                 Extended out[kLanes]) {
  // Fills the unused lanes of the last group: with 10 points, lanes 2 to 7 of the second group add
  // the identity and keep their sums.
  static const Extended identity = Extended::identity();
  ExtendedV acc = identity_v();
  for (std::size_t g = 0; g < points.size(); g += kLanes) {
    const std::uint64_t* rows[kLanes];
    for (std::size_t l = 0; l < kLanes; ++l)
      rows[l] = words_of(g + l < points.size() ? PointAccess::get(points[g + l])
                                               : identity);
    acc = to_extended(add(acc, to_niels(load_extended(rows))));
  }
  std::uint64_t* rows[kLanes];
  for (std::size_t l = 0; l < kLanes; ++l) rows[l] = words_of(out[l]);
  store_extended(acc, rows);
}

}  // namespace

void decompress(std::span<const std::array<std::uint8_t, 32>> in,
                std::span<std::optional<Point>> out) {
  for (std::size_t g = 0; g < in.size(); g += kLanes) {
    const std::size_t m = std::min(kLanes, in.size() - g);
    const std::array<std::uint8_t, 32>* group[kLanes];
    // A short last group repeats its last encoding so that all lanes have input: with 11
    // encodings, g = 8 and m = 3, and lanes 3 to 7 reread in[10]. Only the first m results are
    // copied out.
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

// Addition commutes, so the eight partial sums can be joined in lane order; an empty list leaves
// each of them the identity.
Point sum(std::span<const Point> points) {
  Extended partial[kLanes];
  sum_lanes(points, partial);
  Point total = PointAccess::make(partial[0]);
  for (std::size_t l = 1; l < kLanes; ++l)
    total = total + PointAccess::make(partial[l]);
  return total;
}

}  // namespace crypto::ed25519::vector
