// SPDX-License-Identifier: MIT
// The variable-time batch work of batch.h on both paths: the products
// against libsecp256k1's own (mul_vartime and the group law of MaybePoint),
// tables and products each built on either path, sums, and the parsing of
// lists against the single parser.
#include "crypto/secp256k1/batch/batch.h"

#include <gtest/gtest.h>

#include <vector>

#include "crypto/secp256k1/helpers.h"
#include "util/cpu.h"

namespace {

using namespace crypto::secp256k1;
using secp_test::encode;
using secp_test::from_hex;
using secp_test::MultiplyTest;
using secp_test::TestRng;

TEST_F(MultiplyTest, VariableTimeCombinationsMatchLibsecp256k1) {
  const Point A = random_point(), B = Point::generator();
  const FixedBase ta(A, crypto::Tables::vartime),
      tb(B, crypto::Tables::vartime);
  const std::vector<Scalar> c = scalars(40);
  std::vector<Scalar> a(c.rbegin(), c.rend());
  std::vector<Scalar> b;
  std::vector<Point> P;
  for (std::size_t i = 0; i < c.size(); ++i) {
    b.push_back(c[(i * 5 + 1) % c.size()]);
    // Now and then the fixed bases themselves and their negations.
    P.push_back(i % 9 == 0 ? A : i % 9 == 1 ? B.negate() : random_point());
  }
  const PointTables tp(P);
  std::vector<std::optional<Compressed>> one(c.size()), two(c.size());
  Batch::lincomb_vartime(ta, a, tp, c, one);
  Batch::lincomb_vartime(ta, a, tb, b, tp, c, two);
  for (std::size_t i = 0; i < c.size(); ++i) {
    SCOPED_TRACE(secp_test::hex(c[i].to_bytes()));
    const MaybePoint want1 = mul_vartime(a[i], A) + mul_vartime(c[i], P[i]);
    const MaybePoint want2 = want1 + mul_vartime(b[i], B);
    EXPECT_EQ(one[i], encode(want1));
    EXPECT_EQ(two[i], encode(want2));
  }
}

TEST_F(MultiplyTest, VariableTimeResultsAtInfinityAndZeroScalars) {
  const Point A = random_point();
  const FixedBase ta(A, crypto::Tables::vartime);
  const Scalar k = rng_.scalar();
  // P = A: k·A + (-k)·A = O; P = 2A with k·A + c·2A for c = -k/2 is O too
  // (checked through c = -k·2^-1 computed as (n - k)·(n + 1)/2).
  const Scalar half = from_hex(
      "7fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a1");
  const Point A2 = *(MaybePoint(A) + A).point();
  const std::vector<Point> P = {A, A2, A, A};
  const std::vector<Scalar> a = {k, k, Scalar::zero(), k};
  const std::vector<Scalar> c = {-k, -k * half, Scalar::zero(), Scalar::zero()};
  const PointTables tp(P);
  std::vector<std::optional<Compressed>> out(P.size());
  Batch::lincomb_vartime(ta, a, tp, c, out);
  EXPECT_FALSE(out[0].has_value());
  EXPECT_FALSE(out[1].has_value());
  EXPECT_FALSE(out[2].has_value());
  EXPECT_EQ(out[3], encode(mul_vartime(k, A)));
}

// The batch products on the vector lanes and on the portable path agree,
// with point tables built on either path and used after a switch to the
// other (the products take the path the tables were built for), on edge
// scalars, points equal to the fixed bases or their negations (the rounds'
// doubling and cancellation cases) and sums that end at infinity.
TEST_F(MultiplyTest, VariableTimePathsAgree) {
  const Point A = random_point(), B = Point::generator();
  const FixedBase ta(A, crypto::Tables::vartime),
      tb(B, crypto::Tables::vartime);
  std::vector<Scalar> c = scalars(60);
  std::vector<Scalar> a(c.rbegin(), c.rend()), b;
  std::vector<Point> P;
  for (std::size_t i = 0; i < c.size(); ++i) {
    b.push_back(c[(i * 7 + 3) % c.size()]);
    const std::size_t kind = i % 6;
    P.push_back(kind == 0   ? A
                : kind == 1 ? A.negate()
                : kind == 2 ? B
                : kind == 3 ? B.negate()
                            : random_point());
  }
  // k·A + (-k)·A and k·A + k·(-A): infinity; k·A + k·A: a doubling.
  for (std::size_t i = 0; i < 3; ++i) {
    a[i] = c[i + 10];
    b[i] = Scalar::zero();
  }
  c[0] = -a[0], P[0] = A;
  c[1] = a[1], P[1] = A.negate();
  c[2] = a[2], P[2] = A;
  using Out = std::vector<std::optional<Compressed>>;
  Out results[2][2][2];  // [tables on lanes][switched to lanes][three terms]
  for (const int table_lanes : {0, 1}) {
    util::cpu::force_portable(table_lanes == 0);
    const PointTables tp(P);
    for (const int product_lanes : {0, 1}) {
      util::cpu::force_portable(product_lanes == 0);
      EXPECT_EQ(tp.on_lanes(),
                table_lanes == 1 && util::cpu::has_avx512_ifma());
      Out& two = results[table_lanes][product_lanes][0];
      Out& three = results[table_lanes][product_lanes][1];
      two.resize(c.size());
      three.resize(c.size());
      Batch::lincomb_vartime(ta, a, tp, c, two);
      Batch::lincomb_vartime(ta, a, tb, b, tp, c, three);
    }
  }
  util::cpu::force_portable(false);
  for (std::size_t i = 0; i < c.size(); ++i) {
    SCOPED_TRACE(i);
    for (int t = 0; t < 2; ++t) {
      for (int l = 0; l < 2; ++l) {
        EXPECT_EQ(results[t][l][0][i], results[0][0][0][i]);
        EXPECT_EQ(results[t][l][1][i], results[0][0][1][i]);
      }
    }
  }
  // An empty batch on either path.
  for (const bool portable : {true, false}) {
    util::cpu::force_portable(portable);
    const PointTables none({});
    std::vector<std::optional<Compressed>> empty;
    Batch::lincomb_vartime(ta, {}, tb, {}, none, {}, empty);
    EXPECT_EQ(none.size(), 0u);
  }
  util::cpu::force_portable(false);
  EXPECT_FALSE(results[1][1][0][0].has_value());
  EXPECT_FALSE(results[1][1][0][1].has_value());
  EXPECT_EQ(results[1][1][0][2], encode(mul_vartime(a[2] + a[2], A)));
  EXPECT_EQ(results[1][1][0][5],
            encode(mul_vartime(a[5], A) + mul_vartime(c[5], P[5])));
}

// The batch parser, on the portable path and on the vector lanes (where the
// processor has them), gives what parse_compressed gives element by element:
// the fixtures' compressed forms, bad prefixes and x, and random x of both
// parities, mixed so that every group of eight holds both outcomes.
TEST(BatchParse, AgreesWithSingleParseOnBothPaths) {
  std::vector<std::array<std::uint8_t, 33>> in;
  for (const auto& c : secp_test::points_fixtures()["valid"]["isPoint"].array())
    if (c["P"].str().size() == 66)
      in.push_back(secp_test::fixed_hex<33>(c["P"].str()));
  secp_test::TestRng rng;
  for (int i = 0; i < 300; ++i) {
    std::array<std::uint8_t, 33> bytes;
    bytes[0] = static_cast<std::uint8_t>(i % 50 == 0 ? 0x04 : 0x02 | (i & 1));
    const auto x = rng.edgy_bytes32();
    std::copy(x.begin(), x.end(), bytes.begin() + 1);
    in.insert(in.begin() + static_cast<long>(rng.next() % in.size()), bytes);
  }
  in.push_back(secp_test::fixed_hex<33>(
      "02fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2f"));
  in.push_back(secp_test::fixed_hex<33>(
      "030000000000000000000000000000000000000000000000000000000000000001"));
  std::vector<std::optional<Point>> want;
  for (const auto& b : in) want.push_back(Point::parse_compressed_vartime(b));
  for (const bool portable : {true, false}) {
    SCOPED_TRACE(portable ? "portable" : "automatic choice");
    util::cpu::force_portable(portable);
    std::vector<std::optional<Point>> got(in.size());
    Batch::decode_batch_vartime(in, got);
    util::cpu::force_portable(false);
    std::size_t accepted = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
      ASSERT_EQ(got[i].has_value(), want[i].has_value())
          << secp_test::hex(in[i]);
      if (!got[i]) continue;
      ++accepted;
      EXPECT_TRUE(*got[i] == *want[i]) << secp_test::hex(in[i]);
    }
    EXPECT_GT(accepted, 500u);
    EXPECT_LT(accepted, in.size());
  }
}

TEST(BatchSum, SumOfManyPoints) {
  EXPECT_TRUE(Batch::sum_vartime({}).is_infinity());
  secp_test::TestRng rng;
  std::vector<Point> points;
  MaybePoint running;
  for (int i = 0; i < 33; ++i) {
    points.push_back(mul_base(rng.nonzero()));
    running = running + points.back();
  }
  EXPECT_TRUE(Batch::sum_vartime(points) == running);
  EXPECT_TRUE(Batch::sum_vartime(std::span(points).first(1)) == points[0]);
  // A partial sum at infinity in the middle does not end the sum.
  const Point cancel[] = {points[0], points[0].negate(), points[1]};
  EXPECT_TRUE(Batch::sum_vartime(cancel) == points[1]);
  const Point zero_sum[] = {
      points[0], points[1],
      (MaybePoint(points[0]) + points[1]).point()->negate()};
  EXPECT_TRUE(Batch::sum_vartime(zero_sum).is_infinity());
}

// Long lists are summed eight lanes at a time, group onto group: partial sums
// that cancel, repeated points that double, and counts that leave a group or
// a lane over must all give the running sum.
TEST(BatchSum, LongListsGiveTheRunningSum) {
  secp_test::TestRng rng;
  std::vector<Point> fresh;
  for (int i = 0; i < 300; ++i) fresh.push_back(mul_base(rng.nonzero()));
  const Point p = fresh[0];
  for (const std::size_t n :
       {7u, 8u, 9u, 16u, 17u, 24u, 63u, 64u, 65u, 252u, 300u}) {
    SCOPED_TRACE(n);
    struct Case {
      const char* name;
      std::vector<Point> points;
    };
    std::vector<Case> cases;
    cases.push_back(
        {"distinct",
         {fresh.begin(), fresh.begin() + static_cast<std::ptrdiff_t>(n)}});
    cases.push_back({"one point repeated", std::vector<Point>(n, p)});
    // Each point and, later, its negation: the sum is the middle point (odd
    // n) or infinity.
    std::vector<Point> cancelling(n, p);
    for (std::size_t i = 0; i < n / 2; ++i) {
      cancelling[i] = fresh[i];
      cancelling[n - 1 - i] = fresh[i].negate();
    }
    cases.push_back({"cancelling", cancelling});
    // Two points alternating with their negations, then one more.
    std::vector<Point> alternating;
    for (std::size_t i = 0; i + 1 < n; ++i)
      alternating.push_back(i % 2 == 0 ? fresh[1] : fresh[1].negate());
    alternating.push_back(fresh[2]);
    cases.push_back({"alternating", alternating});
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      MaybePoint running;
      for (const Point& q : c.points) running = running + q;
      EXPECT_TRUE(Batch::sum_vartime(c.points) == running);
    }
  }
  // Lists longer than one run of the lanes' state.
  for (const std::size_t n : {4096u, 4097u, 8195u}) {
    SCOPED_TRACE(n);
    std::vector<Point> points;
    MaybePoint running;
    for (std::size_t i = 0; i < n; ++i) {
      points.push_back(i == n - 1 ? fresh[0].negate() : fresh[i % 300]);
      running = running + points.back();
    }
    EXPECT_TRUE(Batch::sum_vartime(points) == running);
  }
}

}  // namespace
