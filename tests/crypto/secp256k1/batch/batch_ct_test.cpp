// SPDX-License-Identifier: MIT
// The batch multipliers against libsecp256k1's own products (mul_vartime,
// mul and the group law of MaybePoint, which all run libsecp256k1).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/hash/sha256.h"
#include "crypto/secp256k1/batch/batch.h"
#include "crypto/secp256k1/group.h"
#include "crypto/secp256k1/helpers.h"
#include "util/cpu.h"

namespace {

using namespace crypto::secp256k1;
using secp_test::encode;
using secp_test::from_hex;
using secp_test::MultiplyTest;
using secp_test::TestRng;

TEST_F(MultiplyTest, ConstantTimeProductsMatchLibsecp256k1) {
  const Point A = random_point(), B = Point::generator();
  const FixedBase ta(A, crypto::Tables::ct), tb(B, crypto::Tables::ct);
  const std::vector<Scalar> a = scalars(40);
  std::vector<Scalar> b(a.rbegin(), a.rend());
  std::vector<CtProduct> one(a.size()), two(a.size());
  Batch::mul_ct(ta, a, one);
  Batch::mul2_ct(ta, a, tb, b, two);
  for (std::size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(secp_test::hex(a[i].to_bytes()));
    const MaybePoint want1 = mul_vartime(a[i], A);
    const MaybePoint want2 = want1 + mul_vartime(b[i], B);
    EXPECT_EQ(one[i].infinity, want1.is_infinity() ? 1 : 0);
    EXPECT_EQ(one[i].compressed(), encode(want1).value_or(Compressed{}));
    EXPECT_EQ(two[i].compressed(), encode(want2).value_or(Compressed{}));
    if (!want2.is_infinity()) {
      EXPECT_EQ(two[i].x, want2.point()->x_bytes());
      EXPECT_EQ(two[i].y, want2.point()->y_bytes());
      EXPECT_TRUE(two[i].to_point_vartime() == want2.point());
    } else {
      EXPECT_FALSE(two[i].to_point_vartime().has_value());
    }
  }
}

TEST_F(MultiplyTest, ConstantTimeSumsThroughDoublingAndCancellation) {
  // k·A + (±k)·A and k·A + addend with addend = ±k·A: the complete formula
  // must double and cancel without an exceptional case.
  const Point A = random_point();
  const FixedBase ta(A, crypto::Tables::ct);
  const Scalar k = rng_.scalar();
  const Point kA = *mul_vartime(k, A).point();
  const std::vector<Scalar> a = {k, k, k, -k, Scalar::zero(), Scalar::zero()};
  const std::vector<Scalar> b = {
      k, -k, Scalar::zero(), Scalar::zero(), k, Scalar::zero()};
  std::vector<CtProduct> sums(a.size());
  Batch::mul2_ct(ta, a, ta, b, sums);
  EXPECT_EQ(sums[0].compressed(), *encode(mul_vartime(k + k, A)));  // doubling
  EXPECT_EQ(sums[1].infinity, 1);  // cancellation
  EXPECT_EQ(sums[2].compressed(), kA.serialize_compressed());
  EXPECT_EQ(sums[3].compressed(), kA.negate().serialize_compressed());
  EXPECT_EQ(sums[4].compressed(), kA.serialize_compressed());
  EXPECT_EQ(sums[5].infinity, 1);
  // Infinity in the middle of a batch leaves its neighbours right.
  EXPECT_EQ(sums[0].infinity, 0);
  EXPECT_EQ(sums[2].infinity, 0);

  const std::vector<Point> addend = {kA, kA, kA.negate(), kA};
  const std::vector<std::uint8_t> add = {1, 0, 1, 1};
  const std::vector<Scalar> a2 = {k, k, k, Scalar::zero()};
  std::vector<CtProduct> out(a2.size());
  Batch::mul_add_ct(ta, a2, addend, add, out);
  EXPECT_EQ(out[0].compressed(), *encode(mul_vartime(k + k, A)));
  EXPECT_EQ(out[1].compressed(), kA.serialize_compressed());
  EXPECT_EQ(out[2].infinity, 1);
  EXPECT_EQ(out[3].compressed(), kA.serialize_compressed());
}

// The batch path starts every accumulator at the constant V: the first point
// with x = SHA-256 of the tag below (rehashed until it is one) and even y.
TEST(MultiplyOffsetTest, OffsetPointIsTheHashDerivedPoint) {
  constexpr char kTag[] = "quorv/secp256k1/batch-offset";
  std::array<std::uint8_t, 32> x = crypto::hash::sha256(
      std::span(reinterpret_cast<const std::uint8_t*>(kTag), sizeof kTag - 1));
  std::optional<Point> v;
  while (!v) {
    std::array<std::uint8_t, 33> c{};
    c[0] = 0x02;
    std::copy(x.begin(), x.end(), c.begin() + 1);
    v = Point::parse_compressed_vartime(c);
    x = crypto::hash::sha256(x);
  }
  EXPECT_TRUE(detail::point_from_ge_vartime(detail::batch_offset()) == *v);
}

// With V itself as the base, a first digit of ±1 makes the first affine
// addition V ± V, the one case that path cannot do; such lanes must come out
// right all the same (recomputed by the complete formulas), and their
// neighbours too.
TEST_F(MultiplyTest, ConstantTimeLanesThatMeetTheOffsetPointStillMultiply) {
  const Point v = detail::point_from_ge_vartime(detail::batch_offset());
  const FixedBase table(v, crypto::Tables::ct);
  // Random scalars below 2^255 whose lowest radix-16 digit is 1 or -1, and
  // their negations (whose digits are those of the scalar, with the sign
  // flag set).
  const auto low_digit = [&](std::uint8_t nibble) {
    auto b = rng_.bytes32();
    b[0] &= 0x7f;
    b[31] = static_cast<std::uint8_t>((b[31] & 0xf0) | nibble);
    return *Scalar::from_bytes_checked(b);
  };
  const Scalar plus = low_digit(0x1), minus = low_digit(0xf);
  std::vector<Scalar> k = {Scalar::one(), -Scalar::one(), plus,         minus,
                           -plus,         -minus,         rng_.scalar()};
  std::vector<CtProduct> out(k.size());
  const std::uint64_t before = detail::batch_fallback_count();
  Batch::mul_ct(table, k, out);
  const std::uint64_t fallbacks = detail::batch_fallback_count() - before;
  for (std::size_t i = 0; i < k.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(out[i].compressed(), *encode(mul_vartime(k[i], v)));
  }
  // The first six lanes went through the complete formulas (the last one
  // does when its lowest digit is ±1).
  EXPECT_GE(fallbacks, 6u);
  EXPECT_LE(fallbacks, 7u);
  // A base unrelated to V never does.
  const FixedBase other(random_point(), crypto::Tables::ct);
  const std::uint64_t again = detail::batch_fallback_count();
  Batch::mul_ct(other, k, out);
  EXPECT_EQ(detail::batch_fallback_count(), again);
}

// The constant-time products on the lanes and on the portable path: the
// same bytes for batches that fill groups of eight lanes exactly, fall short
// of one, or end one past it; with V as a base (the lanes that meet the
// exceptional case) the same lanes are recomputed on both paths.
TEST_F(MultiplyTest, ConstantTimePathsAgree) {
  if (!util::cpu::has_avx512_ifma())
    GTEST_SKIP() << "no AVX-512 IFMA lanes in this processor or build";
  const Point v = detail::point_from_ge_vartime(detail::batch_offset());
  const FixedBase ta(random_point(), crypto::Tables::ct),
      tb(Point::generator(), crypto::Tables::ct), tv(v, crypto::Tables::ct);
  const std::vector<Scalar> a = scalars(30);
  std::vector<Scalar> b(a.rbegin(), a.rend()), small(a.size());
  std::vector<Point> addend;
  std::vector<std::uint8_t> add;
  for (std::size_t i = 0; i < a.size(); ++i) {
    small[i] = i % 3 == 0 ? Scalar::one() : -Scalar::one();
    addend.push_back(i % 4 == 0 ? ta.point() : random_point());
    add.push_back(static_cast<std::uint8_t>((i * 5 + 1) % 3 == 0));
  }
  struct Run {
    std::vector<CtProduct> one, two, plus, offset;
    std::uint64_t fallbacks;
  };
  const auto run = [&](bool portable, std::size_t n) {
    util::cpu::force_portable(portable);
    Run r{std::vector<CtProduct>(n), std::vector<CtProduct>(n),
          std::vector<CtProduct>(n), std::vector<CtProduct>(n), 0};
    const auto first = [n](const auto& list) {
      return std::span(list).first(n);
    };
    Batch::mul_ct(ta, first(a), r.one);
    Batch::mul2_ct(ta, first(a), tb, first(b), r.two);
    Batch::mul_add_ct(ta, first(a), first(addend), first(add), r.plus);
    const std::uint64_t before = detail::batch_fallback_count();
    Batch::mul_ct(tv, first(small), r.offset);
    r.fallbacks = detail::batch_fallback_count() - before;
    util::cpu::force_portable(false);
    return r;
  };
  const auto bytes = [](const CtProduct& p) {
    std::vector<std::uint8_t> out(p.x.begin(), p.x.end());
    out.insert(out.end(), p.y.begin(), p.y.end());
    out.push_back(p.infinity);
    return out;
  };
  for (const std::size_t n : {std::size_t{1}, std::size_t{7}, std::size_t{8},
                              std::size_t{9}, std::size_t{17}, a.size()}) {
    const Run lanes = run(false, n), portable = run(true, n);
    EXPECT_EQ(lanes.fallbacks, n);
    EXPECT_EQ(portable.fallbacks, n);
    for (std::size_t i = 0; i < n; ++i) {
      SCOPED_TRACE("n " + std::to_string(n) + " product " + std::to_string(i));
      EXPECT_EQ(bytes(lanes.one[i]), bytes(portable.one[i]));
      EXPECT_EQ(bytes(lanes.two[i]), bytes(portable.two[i]));
      EXPECT_EQ(bytes(lanes.plus[i]), bytes(portable.plus[i]));
      EXPECT_EQ(bytes(lanes.offset[i]), bytes(portable.offset[i]));
    }
    EXPECT_EQ(portable.offset[0].compressed(), v.serialize_compressed());
  }
}

// A fixed base built without the part a product needs is a fatal stop, not
// a product from a missing table.
TEST(MultiplyDeathTest, FixedBaseWithoutThePartAProductNeedsStops) {
  const FixedBase ct(Point::generator(), crypto::Tables::ct);
  const FixedBase vartime(Point::generator(), crypto::Tables::vartime);
  const std::vector<Scalar> a(1);
  std::vector<CtProduct> products(1);
  std::vector<std::optional<Compressed>> terms(1);
  const Point P[] = {Point::generator()};
  const PointTables tp(P);
  EXPECT_EXIT(Batch::mul_ct(vartime, a, products), testing::ExitedWithCode(101),
              "without its constant-time rows");
  EXPECT_EXIT(Batch::lincomb_vartime(ct, a, tp, a, terms),
              testing::ExitedWithCode(101), "without its variable-time tables");
  Batch::mul_ct(ct, a, products);
  Batch::lincomb_vartime(vartime, a, tp, a, terms);
  EXPECT_EQ(products[0].infinity, 1);
  EXPECT_FALSE(terms[0].has_value());
}

TEST(MultiplyDeathTest, MismatchedSizesStop) {
  const FixedBase t(Point::generator(), crypto::Tables::ct);
  const std::vector<Scalar> a(2);
  std::vector<CtProduct> out(3);
  EXPECT_EXIT(Batch::mul_ct(t, a, out), testing::ExitedWithCode(101),
              "sizes differ");
}

}  // namespace
