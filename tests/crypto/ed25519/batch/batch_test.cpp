// SPDX-License-Identifier: MIT
// The batch functions of batch.h on both paths: ring products against the
// portable single products (and those against double-and-add), sums and the
// decoding of lists, on every kind of point. The lane path is skipped (with a
// message) on a processor without IFMA.
#include "crypto/ed25519/batch/batch.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "crypto/ed25519/ed25519_test_util.h"
#include "crypto/ed25519/point.h"
#include "util/cpu.h"

namespace {

using crypto::ed25519::FixedBaseVartime;
using ed25519_test::Bytes32;
using ed25519_test::decode;
using ed25519_test::edge_points;
using ed25519_test::hex;
using ed25519_test::naive_mul;
using ed25519_test::Point;
using ed25519_test::Scalar;

#define SKIP_WITHOUT_IFMA()                                            \
  if (!util::cpu::has_avx512_ifma())                                   \
  GTEST_SKIP()                                                         \
      << "no AVX-512 IFMA lanes in this processor or build: only the " \
         "portable path is tested here"

// Runs f once on the lanes and once on the portable path.
template <class F>
void on_both_paths(F f) {
  const bool was_forced = util::cpu::portable_forced();
  util::cpu::force_portable(false);
  f();
  util::cpu::force_portable(true);
  f();
  util::cpu::force_portable(was_forced);
}

Scalar small(int v) {
  Bytes32 b{};
  b[0] = static_cast<std::uint8_t>(v);
  return Scalar::from_bytes_mod_order(b);
}

TEST(BatchLanes, RingProductsAgreeWithTheScalarProductsOnBothPaths) {
  SKIP_WITHOUT_IFMA();
  ed25519_test::Rng rng;
  const std::vector<Point> kinds = edge_points(rng);
  // 19 points (two whole groups of eight and a partial one), with scalars
  // that reach the digits' extremes: 0, 1, 128 (a carry in radix 256), 8 (in
  // radix 16), l - 1, runs of 0x80 and 0x88 bytes.
  std::vector<Scalar> edges = {
      Scalar::zero(),
      Scalar::one(),
      small(8),
      small(128),
      -Scalar::one(),
      ed25519_test::scalar(
          "8080808080808080808080808080808080808080808080808080808080808000"),
      ed25519_test::scalar(
          "8888888888888888888888888888888888888888888888888888888888888808"),
      ed25519_test::scalar(
          "7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f0f")};
  std::vector<Point> points;
  std::vector<Scalar> a, b, c;
  for (std::size_t k = 0; k < 19; ++k) {
    points.push_back(kinds[k % kinds.size()]);
    a.push_back(k < edges.size() ? edges[k] : rng.scalar());
    b.push_back(edges[(k + 3) % edges.size()]);
    c.push_back(k % 3 == 0 ? edges[(k / 3) % edges.size()] : rng.scalar());
  }
  const FixedBaseVartime A(decode(hex(rng.point_bytes())) +
                           kinds[4]);  // with torsion
  const FixedBaseVartime& B = crypto::ed25519::base_vartime_table();
  const crypto::ed25519::FixedBase batch_A(A.point(), crypto::Tables::vartime);
  const crypto::ed25519::FixedBase& batch_B =
      crypto::ed25519::Batch::generator_vartime();
  std::vector<Point> want1, want2;
  for (std::size_t k = 0; k < points.size(); ++k) {
    const crypto::ed25519::PointTablesVartime t(points[k]);
    want1.push_back(lincomb_vartime(A, a[k], t, c[k]));
    want2.push_back(lincomb_vartime(A, a[k], B, b[k], t, c[k]));
  }
  // The portable products themselves against double-and-add, for a few.
  for (std::size_t k = 0; k < 4; ++k)
    ASSERT_EQ(want2[k], naive_mul(a[k], A.point()) +
                            naive_mul(b[k], B.point()) +
                            naive_mul(c[k], points[k]));
  on_both_paths([&] {
    for (std::size_t n : {std::size_t{1}, std::size_t{8}, points.size()}) {
      const std::span<const Point> ps(points.data(), n);
      const crypto::ed25519::PointTables tables(ps);
      std::vector<Point> out1(n), out2(n);
      crypto::ed25519::Batch::lincomb_vartime(
          batch_A, std::span(a).first(n), tables, std::span(c).first(n), out1);
      crypto::ed25519::Batch::lincomb_vartime(
          batch_A, std::span(a).first(n), batch_B, std::span(b).first(n),
          tables, std::span(c).first(n), out2);
      for (std::size_t k = 0; k < n; ++k) {
        SCOPED_TRACE(
            "n " + std::to_string(n) + " ring " + std::to_string(k) +
            (util::cpu::vector_lanes_enabled() ? " lanes" : " portable"));
        EXPECT_EQ(hex(out1[k].compress()), hex(want1[k].compress()));
        EXPECT_EQ(hex(out2[k].compress()), hex(want2[k].compress()));
      }
    }
  });
}

TEST(BatchLanes, ConstantTimeFixedBaseProductsAgreeOnBothPaths) {
  SKIP_WITHOUT_IFMA();
  ed25519_test::Rng rng;
  const std::vector<Point> kinds = edge_points(rng);
  // Scalars at the radix-16 digits' extremes: 0, 1, 8 and 9 (digits 8, and
  // -7 with a carry), l - 1, runs of 0x88 (every digit -8 with carries) and
  // 0x77 (every digit 7), the top digit alone; then random ones. 19 of them:
  // two whole groups of eight lanes and a partial one.
  std::vector<Scalar> s = {
      Scalar::zero(),
      Scalar::one(),
      small(8),
      small(9),
      -Scalar::one(),
      ed25519_test::scalar(
          "8888888888888888888888888888888888888888888888888888888888888808"),
      ed25519_test::scalar(
          "7777777777777777777777777777777777777777777777777777777777777707"),
      ed25519_test::scalar(
          "0000000000000000000000000000000000000000000000000000000000000010")};
  while (s.size() < 19) s.push_back(rng.scalar());
  // B, a point with a torsion component, a point of small order and the
  // identity: the products are exact integer multiples on every point.
  for (const Point& P :
       {Point::base(), decode(hex(rng.point_bytes())) + kinds[4], kinds[5],
        Point::identity()}) {
    const crypto::ed25519::FixedBaseCt rows(P);
    const crypto::ed25519::FixedBase table(P, crypto::Tables::ct);
    std::vector<Point> want;
    for (const Scalar& k : s) want.push_back(rows.mul(k));
    for (std::size_t k = 0; k < 6; ++k) ASSERT_EQ(want[k], naive_mul(s[k], P));
    on_both_paths([&] {
      for (std::size_t n :
           {std::size_t{1}, std::size_t{8}, std::size_t{9}, s.size()}) {
        std::vector<Point> out(n);
        crypto::ed25519::Batch::mul_ct(table, std::span(s).first(n), out);
        for (std::size_t k = 0; k < n; ++k) {
          SCOPED_TRACE(
              "point " + hex(P.compress()) + " n " + std::to_string(n) +
              " product " + std::to_string(k) +
              (util::cpu::vector_lanes_enabled() ? " lanes" : " portable"));
          EXPECT_EQ(hex(out[k].compress()), hex(want[k].compress()));
        }
      }
    });
  }
}

TEST(BatchLanes, SumsAgreeOnBothPaths) {
  SKIP_WITHOUT_IFMA();
  ed25519_test::Rng rng;
  const std::vector<Point> kinds = edge_points(rng);
  std::vector<Point> points;
  for (std::size_t k = 0; k < 253; ++k) points.push_back(kinds[k % 14]);
  // p and -p cancel in the middle of the list.
  points[100] = kinds[11];
  points[101] = -kinds[11];
  on_both_paths([&] {
    for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 253u}) {
      Point want = Point::identity();
      for (std::size_t k = 0; k < n; ++k) want = want + points[k];
      EXPECT_EQ(
          hex(crypto::ed25519::Batch::sum_vartime(std::span(points.data(), n))
                  .compress()),
          hex(want.compress()))
          << n;
    }
  });
}

TEST(BatchLanes, DecompressionAgreesOnEveryEncodingOfTheTableAndRandomOnes) {
  SKIP_WITHOUT_IFMA();
  ed25519_test::Rng rng;
  std::vector<Bytes32> in;
  const auto& table = ed25519_test::small_order_table();
  for (const char* list : {"small_order_points", "non_canonical_encodings"})
    for (const test_support::Json& obj : table[list].array())
      in.push_back(ed25519_test::bytes32(obj["encoding"].str()));
  ASSERT_EQ(in.size(), 48u);
  for (int i = 0; i < 40; ++i) {
    Bytes32 b = rng.point_bytes();
    if (i % 2) b[31] ^= 0x80;  // the other root
    in.push_back(b);
    in.push_back(rng.bytes<32>());  // about half do not decode
  }
  in.push_back(ed25519_test::bytes32(
      "0200000000000000000000000000000000000000000000000000000000000000"));
  on_both_paths([&] {
    std::vector<std::optional<Point>> out(in.size());
    crypto::ed25519::Batch::decode_batch_vartime(in, out);
    for (std::size_t i = 0; i < in.size(); ++i) {
      const auto want = Point::decompress_vartime(in[i]);
      ASSERT_EQ(out[i].has_value(), want.has_value()) << hex(in[i]);
      if (!want) continue;
      EXPECT_EQ(hex(out[i]->compress()), hex(want->compress())) << hex(in[i]);
      EXPECT_EQ(*out[i], *want);
    }
    EXPECT_FALSE(out.back().has_value());
  });
}

// A fixed base built without the part a product needs is a fatal stop on
// either path, and the tables of many points say which path they were built
// for.
TEST(BatchDeathTest, FixedBaseWithoutThePartAProductNeedsStops) {
  using crypto::ed25519::Batch;
  const crypto::ed25519::FixedBase ct(Point::base(), crypto::Tables::ct);
  const crypto::ed25519::FixedBase vartime(Point::base(),
                                           crypto::Tables::vartime);
  const std::vector<Scalar> s(1, Scalar::one());
  const std::vector<Point> P(1, Point::base());
  std::vector<Point> out(1);
  on_both_paths([&] {
    const crypto::ed25519::PointTables tables(P);
    EXPECT_EQ(tables.on_lanes(), util::cpu::vector_lanes_enabled());
    EXPECT_EXIT(Batch::mul_ct(vartime, s, out), testing::ExitedWithCode(101),
                "without its constant-time rows");
    EXPECT_EXIT(Batch::lincomb_vartime(ct, s, tables, s, out),
                testing::ExitedWithCode(101), "without its");
    Batch::mul_ct(ct, s, out);
    EXPECT_EQ(out[0], Point::base());
    Batch::lincomb_vartime(vartime, s, tables, s, out);
    EXPECT_EQ(out[0], Point::base().dbl());
  });
}

}  // namespace
