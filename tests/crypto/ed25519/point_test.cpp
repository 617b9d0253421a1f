// SPDX-License-Identifier: MIT
// Points: the lenient decoding, canonical encoding and group operations,
// against libsodium on prime-order points and against the published table of
// small-order points and non-canonical encodings.
#include "crypto/ed25519/point.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "ed25519_test_util.h"

namespace {

using ed25519_test::Bytes32;
using ed25519_test::bytes32;
using ed25519_test::decode;
using ed25519_test::hex;
using ed25519_test::order_text;
using ed25519_test::Point;
using ed25519_test::times_order;

// Tests points mainly through their 32-byte encodings: hex is decoded, a group operation runs, and
// the result is compared with libsodium, with the JSON table or with a group identity. Random
// points come from the seeded Rng and lie in the prime-order subgroup; adding a small-order point
// to one gives a point of mixed order. small_order and order_class tell these kinds apart by
// doublings and a multiplication by l, so the table's order entries are checked by the group law
// itself.
constexpr std::string_view kBaseHex =
    "5866666666666666666666666666666666666666666666666666666666666666";
// y = 1 in little-endian, with the sign bit of x clear.
constexpr std::string_view kIdentityHex =
    "0100000000000000000000000000000000000000000000000000000000000000";

// The smallest k in {1, 2, 4, 8} with k·p = identity, or 0 if none.
int small_order(const Point& p) {
  Point q = p;
  // k and q double together, so q = k·p at each test. A point of order 4 fails at k = 1 and 2 and
  // returns 4.
  for (int k = 1; k <= 8; k *= 2, q = q.dbl())
    if (q.is_identity()) return k;
  return 0;
}

// The order class of the table: "1".."8", "L" or "mixed".
std::string order_class(const Point& p) {
  // Small orders have to be ruled out first, because l times the identity is the identity too and
  // would read as "L". After that, l·p = identity means order l, as l is prime.
  if (const int k = small_order(p)) return std::to_string(k);
  return times_order(p).is_identity() ? "L" : "mixed";
}

using test_support::Json;

const std::vector<Json>& small_order_points() {
  return ed25519_test::small_order_table()["small_order_points"].array();
}

TEST(Point, BaseAndIdentityEncodings) {
  EXPECT_EQ(hex(Point::base().compress()), kBaseHex);
  EXPECT_EQ(decode(kBaseHex), Point::base());
  EXPECT_EQ(hex(Point::identity().compress()), kIdentityHex);
  EXPECT_TRUE(decode(kIdentityHex).is_identity());
  EXPECT_TRUE(Point().is_identity());
  EXPECT_FALSE(Point::base().is_identity());
  EXPECT_EQ(order_class(Point::base()), "L");
}

TEST(Point, SmallOrderPointsOfTheTable) {
  int seen = 0;
  for (const Json& obj : small_order_points()) {
    ++seen;
    const std::string& enc = obj["encoding"].str();
    const Point p = decode(enc);
    EXPECT_EQ(hex(p.compress()), enc);
    EXPECT_EQ(order_class(p), order_text(obj["order"])) << enc;
    EXPECT_TRUE(p.mul_by_cofactor().is_identity()) << enc;
  }
  // Keeps a shortened or empty list from passing with few or no checks made.
  EXPECT_EQ(seen, 8);
}

TEST(Point, NonCanonicalEncodingsOfTheTableDecodeLeniently) {
  int seen = 0;
  for (const Json& obj :
       ed25519_test::small_order_table()["non_canonical_encodings"].array()) {
    const std::string& kind = obj["kind"].str();
    ++seen;
    const std::string& enc = obj["encoding"].str();
    // The verdict of a "reduce y mod p" decoder, under the key the table uses
    // for its case; negative-zero encodings carry no key and always decode.
    const Json* verdict = obj.find("decodes_if_y_reduced_mod_p");
    if (!verdict)
      verdict = obj.find("decodes_if_y_reduced_mod_p_and_sign_ignored_for_x0");
    const bool decodes = !verdict || verdict->boolean();
    const auto p = Point::decompress_vartime(bytes32(enc));
    // Refusal is an expected outcome for some entries; those end at the next line, having no point
    // to compare.
    ASSERT_EQ(p.has_value(), decodes) << enc << " (" << kind << ")";
    if (!p) continue;
    // The expected encoding stands under one of two keys. An entry with neither stops the test
    // before the pointer is used.
    const Json* same = obj.find("canonical_encoding_of_same_point");
    if (!same) same = obj.find("point_after_reduction");
    ASSERT_TRUE(same) << enc;
    EXPECT_EQ(hex(p->compress()), same->str()) << enc;
    EXPECT_EQ(*p, decode(same->str())) << enc;
    EXPECT_EQ(order_class(*p), order_text(obj["order"])) << enc;
  }
  EXPECT_EQ(seen, 40);
}

TEST(Point, RejectsYWithoutX) {
  // y = 2: (y^2 - 1)/(d y^2 + 1) is not a square.
  EXPECT_FALSE(Point::decompress_vartime(bytes32(
      "0200000000000000000000000000000000000000000000000000000000000000")));
}

class PointVsSodium : public ::testing::Test {
 protected:
  // A fresh generator per test. Its constructor calls sodium_init, so the library is ready before
  // the test body uses it.
  ed25519_test::Rng rng;
};

TEST_F(PointVsSodium, DecompressCompressAddSub) {
  for (int i = 0; i < 64; ++i) {
    const Bytes32 a = rng.point_bytes(), b = rng.point_bytes();
    // libsodium accepts only canonical points of the prime-order subgroup here, which multiples of
    // the base point by a nonzero scalar are.
    ASSERT_EQ(crypto_core_ed25519_is_valid_point(a.data()), 1);
    const Point pa = decode(hex(a)), pb = decode(hex(b));
    EXPECT_EQ(pa.compress(), a);

    Bytes32 sum, diff, dbl;
    ASSERT_EQ(crypto_core_ed25519_add(sum.data(), a.data(), b.data()), 0);
    ASSERT_EQ(crypto_core_ed25519_sub(diff.data(), a.data(), b.data()), 0);
    ASSERT_EQ(crypto_core_ed25519_add(dbl.data(), a.data(), a.data()), 0);
    EXPECT_EQ(hex((pa + pb).compress()), hex(sum));
    EXPECT_EQ(hex((pa - pb).compress()), hex(diff));
    EXPECT_EQ(hex((pa + -pb).compress()), hex(diff));
    EXPECT_EQ(hex(pa.dbl().compress()), hex(dbl));
    // The general addition has to handle equal operands, giving the same point as dbl().
    EXPECT_EQ(hex((pa + pa).compress()), hex(dbl));
  }
}

TEST(Point, GroupLawsHoldWithTorsion) {
  ed25519_test::Rng rng;
  const Point t8 = decode(
      "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05");
  // y = p - 1 = -1, so x = 0: the point of order 2.
  const Point t2 = decode(
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  // The eight multiples of a point of order 8 are distinct, and 4·T8 is the
  // point of order 2.
  std::vector<Bytes32> multiples;
  Point m = Point::identity();
  // m = k·T8 at the top of each pass and 8·T8 after the loop, which must be the identity again.
  for (int k = 0; k < 8; ++k, m = m + t8) {
    for (const Bytes32& e : multiples) EXPECT_NE(hex(m.compress()), hex(e));
    multiples.push_back(m.compress());
  }
  EXPECT_TRUE(m.is_identity());
  EXPECT_EQ(t8.mul_by_pow2(2), t2);

  const Point p = decode(hex(rng.point_bytes()));
  const Point q = p + t8;  // mixed order, Z != 1 after the addition
  EXPECT_EQ(order_class(q), "mixed");
  EXPECT_EQ(q - t8, p);
  EXPECT_EQ(q + t8.mul_by_pow2(2) - t2, q);
  // The cofactor removes the torsion: 8(p + T8) = 8p + 8·T8 = 8p.
  EXPECT_EQ(q.mul_by_cofactor(), p.mul_by_cofactor());
  EXPECT_EQ(q.mul_by_cofactor(), p.dbl().dbl().dbl());
  EXPECT_EQ(q.mul_by_pow2(0), q);
  EXPECT_FALSE(q == p);
  // Same y, other x; and same x, other y.
  EXPECT_FALSE(q == -q);
  // Adding T2 = (0, -1) maps (x, y) to (-x, -y), so -q + T2 is (x, -y). Equality that looked at x
  // alone would pass it.
  EXPECT_FALSE(q == -q + t2);
  EXPECT_TRUE((q - q).is_identity());
  EXPECT_EQ(q + Point::identity(), q);
  EXPECT_EQ(t2 + t2, Point::identity());
  // Equality does not depend on the projective representation.
  EXPECT_EQ(decode(hex(q.compress())), q);
  EXPECT_EQ((p + q) - q, p);
  EXPECT_EQ(Point::select(p, q, 0), p);
  EXPECT_EQ(Point::select(p, q, 1), q);
}

TEST(Point, MixedOrderTimes_lIsItsTorsionPart) {
  ed25519_test::Rng rng;
  // 5l = 1 (mod 8) and 0 (mod l): it keeps the torsion part exactly.
  const Bytes32 five_l = bytes32(
      "a123cdd083ef5bb82f10d62e59e15a6800000000000000000000000000000050");
  for (const Json& obj : small_order_points()) {
    const Point t = decode(obj["encoding"].str());
    const Point p = decode(hex(rng.point_bytes()));
    // l·p is the identity, so only l·t remains on the left.
    EXPECT_EQ(times_order(p + t), times_order(t));
    // The multiplier is passed as raw bytes, since a Scalar is taken mod l and 5l would become 0.
    // Its low byte 0xa1 = 161 = 20 · 8 + 1 shows the remainder 1 mod 8.
    EXPECT_EQ(ed25519_test::naive_mul(five_l, p + t), t);
  }
}

TEST(Point, CompressBatchMatchesCompress) {
  ed25519_test::Rng rng;
  // The third encoding is y = 0 with the sign bit set, a point of order 4.
  std::vector<Point> pts = {
      Point::identity(), Point::base(),
      decode(
          "0000000000000000000000000000000000000000000000000000000000000080")};
  for (int i = 0; i < 20; ++i) {
    const Point p = decode(hex(rng.point_bytes()));
    // The list has i + 3 entries at this step, so index i exists; from i = 3 on, sums build on
    // earlier sums.
    pts.push_back(p + pts[static_cast<std::size_t>(i)]);  // varied Z
  }
  std::vector<Bytes32> out(pts.size());
  crypto::ed25519::compress_batch(pts, out);
  for (std::size_t i = 0; i < pts.size(); ++i)
    EXPECT_EQ(hex(out[i]), hex(pts[i].compress())) << i;

  std::vector<Bytes32> none;
  // An empty batch is valid input and has to return normally.
  crypto::ed25519::compress_batch(std::span<const Point>(), none);
  std::vector<Bytes32> one(1);
  crypto::ed25519::compress_batch(std::span<const Point>(pts.data(), 1), one);
  EXPECT_EQ(hex(one[0]), kIdentityHex);
}

TEST(PointDeathTest, CompressBatchWithMismatchedSizesStops) {
  const std::vector<Point> pts(3);
  std::vector<Bytes32> out(2);
  // The call runs in a child process, which must exit with status 101 and this message: three
  // points do not fit two outputs.
  EXPECT_EXIT(crypto::ed25519::compress_batch(pts, out),
              ::testing::ExitedWithCode(101), "output size differs");
}

}  // namespace
