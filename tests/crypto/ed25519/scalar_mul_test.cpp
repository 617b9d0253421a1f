// SPDX-License-Identifier: MIT
// The scalar multiplications: against libsodium on prime-order points, and
// against a plain double-and-add on every kind of point (identity, torsion,
// mixed order) with edge-case scalars.
#include <gtest/gtest.h>
#include <sodium.h>

#include <vector>

#include "crypto/ed25519/point.h"
#include "crypto/ed25519/recode.h"
#include "ed25519_test_util.h"

namespace {

using crypto::ed25519::FixedBaseCt;
using crypto::ed25519::FixedBaseVartime;
using crypto::ed25519::PointTablesVartime;
using ed25519_test::Bytes32;
using ed25519_test::bytes32;
using ed25519_test::decode;
using ed25519_test::hex;
using ed25519_test::naive_mul;
using ed25519_test::Point;
using ed25519_test::Scalar;

// Only the lowest byte is set, so the magnitude of v must fit in 0..255. A negative v is negated
// mod l: small(-3) is l - 3. evaluate() relies on this to turn signed digits into scalars.
Scalar small(int v) {
  Bytes32 b{};
  b[0] = static_cast<std::uint8_t>(v < 0 ? -v : v);
  const Scalar s = Scalar::from_bytes_mod_order(b);
  return v < 0 ? -s : s;
}

// Scalars whose signed radix-16 and NAF forms hit the carries and the top
// digit: small values, runs of 8 and of 15 nibbles, 2^252 and l - 1.
std::vector<Scalar> edge_scalars(ed25519_test::Rng& rng) {
  std::vector<Scalar> v;
  // Values on both sides of 8, 16 and 128, where a signed digit has to give way to a carry. 15,
  // for example, can be written as -1 + 1·16.
  for (int k : {0, 1, 2, 7, 8, 9, 15, 16, 17, 127, 128, 255})
    v.push_back(small(k));
  // The hex is little-endian, so the last two characters are the top byte. No value here exceeds
  // 2^252, which is below l, so reduction leaves the digit patterns as written. In the third one,
  // 2^252 - 1, a carry out of the lowest digit can run through every nibble: it equals -1 + 16^63.
  for (const char* h :
       {"8888888888888888888888888888888888888888888888888888888888888808",
        "7777777777777777777777777777777777777777777777777777777777777707",
        "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff0f",
        "0000000000000000000000000000000000000000000000000000000000000010",
        "f8f8f8f8f8f8f8f8f8f8f8f8f8f8f8f8f8f8f8f8f8f8f8f8f8f8f8f8f8f8f80f"})
    v.push_back(ed25519_test::scalar(h));
  // These sit at the upper end of the scalar range. They matter on torsion points, where working
  // mod l is not enough: l is 5 mod 8, so on a point of order 8 the multiple l - 1 is the multiple
  // 4, not the negation.
  v.push_back(-Scalar::one());  // l - 1
  v.push_back(-small(2));
  v.push_back(-small(8));
  for (int i = 0; i < 3; ++i) v.push_back(rng.scalar());
  return v;
}

// naive_mul is the reference for every routine here. Each point takes a turn as the main operand,
// with its neighbours in the list as second and third operands, so the multi-point routines also
// see mixed kinds of points in one call.
TEST(ScalarMul, AllRoutinesAgreeWithDoubleAndAddOnEveryKindOfPoint) {
  ed25519_test::Rng rng;
  const Point t8 = decode(
      "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a");
  const Point p = decode(hex(rng.point_bytes()));
  const std::vector<Point> points = {
      Point::base(),
      p,
      Point::identity(),
      t8,
      p + t8,
      decode(
          "0000000000000000000000000000000000000000000000000000000000000000")};
  const auto scalars = edge_scalars(rng);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point& pt = points[i];
    // The index wraps around: the last of the six points is paired with the first and the second.
    const Point& other = points[(i + 1) % points.size()];
    const Point& third = points[(i + 2) % points.size()];
    // The tables are built once for each point and reused for all scalars, so a multiplication
    // that disturbed its table would show up in later rounds.
    const FixedBaseCt table(pt);
    const FixedBaseVartime vartime_table(pt);
    const FixedBaseVartime other_table(other);
    const PointTablesVartime third_table(third);
    ASSERT_EQ(table.point(), pt);
    ASSERT_EQ(vartime_table.point(), pt);
    for (std::size_t j = 0; j < scalars.size(); ++j) {
      const Scalar& s = scalars[j];
      // t walks the list backwards and u runs five places ahead, so small scalars meet large ones.
      // With 23 scalars, j = 0 pairs zero with the last random scalar, and j = 11 gives s == t.
      const Scalar& t = scalars[scalars.size() - 1 - j];
      const Scalar& u = scalars[(j + 5) % scalars.size()];
      const Point want = naive_mul(s, pt);
      // The two-term sum is kept apart from want_u because it is the expected value of the double
      // multiplications and also the first part of the three-term one.
      const Point want2 = want + naive_mul(t, other);
      const Point want_u = naive_mul(u, third);
      // The unqualified call is found through the namespace of its argument types; the same holds
      // for mul_vartime and double_mul_vartime below.
      EXPECT_EQ(lincomb_vartime(vartime_table, s, third_table, u),
                want + want_u);
      EXPECT_EQ(
          lincomb_vartime(vartime_table, s, other_table, t, third_table, u),
          want2 + want_u);
      SCOPED_TRACE("point " + std::to_string(i) + " scalar " +
                   hex(s.to_bytes()));
      EXPECT_EQ(s * pt, want);
      EXPECT_EQ(mul_vartime(s, pt), want);
      EXPECT_EQ(table.mul(s), want);
      EXPECT_EQ(double_mul_vartime(s, pt, t, other), want2);
      EXPECT_EQ(vartime_table.double_mul_vartime(s, t, other), want2);
    }
  }
}

// libsodium serves as the independent reference, working on encoded points. Its calls refuse
// points outside the prime-order subgroup and results equal to the identity, so these tests use
// random points and scalars only. A refusal throws, which fails the test instead of comparing an
// unset buffer.
class ScalarMulVsSodium : public ::testing::Test {
 protected:
  // The noclamp variant multiplies by s as given. Clamping would change the low and top bits, and
  // the result would be a multiple by some other number.
  static Bytes32 sodium_mul(const Scalar& s, const Bytes32& p) {
    Bytes32 out;
    if (crypto_scalarmult_ed25519_noclamp(out.data(), s.to_bytes().data(),
                                          p.data()) != 0)
      throw std::runtime_error("libsodium refused the multiplication");
    return out;
  }
  static Bytes32 sodium_base(const Scalar& s) {
    Bytes32 out;
    if (crypto_scalarmult_ed25519_base_noclamp(out.data(),
                                               s.to_bytes().data()) != 0)
      throw std::runtime_error("libsodium refused the multiplication");
    return out;
  }
  // Takes and returns encodings, so sums of several products can be nested without decoding
  // anything on this side.
  static Bytes32 sodium_add(const Bytes32& a, const Bytes32& b) {
    Bytes32 out;
    if (crypto_core_ed25519_add(out.data(), a.data(), b.data()) != 0)
      throw std::runtime_error("libsodium refused the addition");
    return out;
  }
  // GoogleTest builds a new fixture object for each test, so no generator state passes from one
  // test to another.
  ed25519_test::Rng rng;
};

// Comparing compressed bytes rather than points checks the encoder along with the multiplication.
// One libsodium result serves both routines.
TEST_F(ScalarMulVsSodium, VariableBase) {
  for (int i = 0; i < 32; ++i) {
    const Scalar s = rng.scalar();
    const Bytes32 pb = rng.point_bytes();
    const Point p = decode(hex(pb));
    const std::string want = hex(sodium_mul(s, pb));
    EXPECT_EQ(hex((s * p).compress()), want);
    EXPECT_EQ(hex(mul_vartime(s, p).compress()), want);
  }
}

TEST_F(ScalarMulVsSodium, FixedBases) {
  EXPECT_EQ(crypto::ed25519::base_table().point(), Point::base());
  EXPECT_EQ(crypto::ed25519::base_vartime_table().point(), Point::base());
  // Four random bases with eight rounds each, so every table is used with several scalars.
  for (int k = 0; k < 4; ++k) {
    const Bytes32 qb = rng.point_bytes();
    const FixedBaseCt table(decode(hex(qb)));
    const FixedBaseVartime vartime_table(decode(hex(qb)));
    for (int i = 0; i < 8; ++i) {
      const Scalar a = rng.scalar(), b = rng.scalar();
      const Bytes32 pb = rng.point_bytes();
      const Point p = decode(hex(pb));
      EXPECT_EQ(hex(crypto::ed25519::mul_base(a).compress()),
                hex(sodium_base(a)));
      EXPECT_EQ(hex(table.mul(a).compress()), hex(sodium_mul(a, qb)));
      // The table's own point takes the first scalar and the point argument the second: a·B + b·P.
      EXPECT_EQ(hex(crypto::ed25519::base_vartime_table()
                        .double_mul_vartime(a, b, p)
                        .compress()),
                hex(sodium_add(sodium_base(a), sodium_mul(b, pb))));
      EXPECT_EQ(hex(vartime_table.double_mul_vartime(a, b, p).compress()),
                hex(sodium_add(sodium_mul(a, qb), sodium_mul(b, pb))));
      const Scalar c = rng.scalar();
      // Two prepared tables and one built on the spot from p: the result is a·Q + b·B + c·P, where
      // Q is the point encoded in qb.
      EXPECT_EQ(hex(lincomb_vartime(vartime_table, a,
                                    crypto::ed25519::base_vartime_table(), b,
                                    PointTablesVartime(p), c)
                        .compress()),
                hex(sodium_add(sodium_add(sodium_mul(a, qb), sodium_base(b)),
                               sodium_mul(c, pb))));
    }
  }
}

// Both points are passed without prepared tables, each right after its own scalar.
TEST_F(ScalarMulVsSodium, DoubleMul) {
  for (int i = 0; i < 32; ++i) {
    const Scalar a = rng.scalar(), b = rng.scalar();
    const Bytes32 ab = rng.point_bytes(), bb = rng.point_bytes();
    EXPECT_EQ(hex(double_mul_vartime(a, decode(hex(ab)), b, decode(hex(bb)))
                      .compress()),
              hex(sodium_add(sodium_mul(a, ab), sodium_mul(b, bb))));
  }
}

// sum d[i] 2^(step i) as a scalar, by Horner's rule.
template <std::size_t N>
Scalar evaluate(const std::array<std::int8_t, N>& d, int step) {
  // Sets the single bit `step` in little-endian order, giving 2^step: step 1 gives 2, step 4 gives
  // 16, and step 8 sets byte 1 to 1, which is 256.
  Bytes32 r{};
  r[static_cast<std::size_t>(step / 8)] =
      static_cast<std::uint8_t>(1 << (step % 8));
  const Scalar radix = Scalar::from_bytes_mod_order(r);
  Scalar acc;
  // Runs from the top digit down; the decrement inside the condition lets the unsigned index stop
  // after 0. Digits {-1, 1} with step 4 give 1, then 1·16 - 1 = 15. The arithmetic is mod l, so
  // the sum shows congruence, and the range checks in the callers are needed besides.
  for (std::size_t i = N; i-- > 0;) acc = acc * radix + small(d[i]);
  return acc;
}

TEST(Recode, Radix16And256DigitsAreInRangeAndSumToTheScalar) {
  ed25519_test::Rng rng;
  std::vector<Scalar> scalars = edge_scalars(rng);
  // Bytes around the limit of a signed byte. 0x7f fits without a carry. A lowest byte of 0x80
  // becomes -128 and carries 1, the next becomes 129 - 256 = -127 and carries again, up to the top
  // byte, which turns from 0 into 1.
  for (const char* h :
       {"8080808080808080808080808080808080808080808080808080808080808000",
        "7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f0f"})
    scalars.push_back(ed25519_test::scalar(h));
  for (const Scalar& s : scalars) {
    // The result stays in a named variable because d below is a reference obtained through it.
    const auto digits = crypto::ed25519::detail::radix16(s);
    const auto& d = *digits;
    for (std::int8_t x : d) {
      EXPECT_GE(x, -8);
      EXPECT_LE(x, 8);
    }
    EXPECT_EQ(evaluate(d, 4), s) << hex(s.to_bytes());
    const auto e = crypto::ed25519::detail::radix256(s);
    for (std::int8_t x : e) EXPECT_GE(x, -128);
    EXPECT_EQ(evaluate(e, 8), s) << hex(s.to_bytes());
  }
}

TEST(Recode, NafDigitsAreOddSparseAndSumToTheScalar) {
  ed25519_test::Rng rng;
  // At the widest setting the largest digit is 127, which still fits the int8_t that evaluate()
  // takes.
  for (unsigned w = 2; w <= 8; ++w) {
    for (const Scalar& s : edge_scalars(rng)) {
      const auto d = crypto::ed25519::detail::wnaf_vartime(s, w);
      // Far enough below zero that the first non-zero digit passes the spacing check at any width.
      int last = -1000;
      for (int i = 0; i < 256; ++i) {
        const int x = d[static_cast<std::size_t>(i)];
        if (x == 0) continue;
        // The low bit is 1 for negative odd digits too, since -3 & 1 is 1 in two's complement.
        EXPECT_EQ(x & 1, 1);
        // For w = 5 this allows odd digits from -15 to 15.
        EXPECT_LT(x < 0 ? -x : x, 1 << (w - 1));
        // At least w - 1 zeros must lie between two non-zero digits; this sparseness is what saves
        // additions in a multiplication.
        EXPECT_GE(i - last, static_cast<int>(w));
        last = i;
      }
      EXPECT_EQ(evaluate(d, 1), s) << "w=" << w << " " << hex(s.to_bytes());
    }
  }
}

}  // namespace
