// SPDX-License-Identifier: MIT
#include "crypto/secp256k1/point.h"

#include <secp256k1.h>

#include <set>
#include <vector>

#include "crypto/secp256k1/batch/batch.h"
#include "crypto/secp256k1/helpers.h"

namespace {

using crypto::secp256k1::MaybePoint;
using crypto::secp256k1::mul;
using crypto::secp256k1::mul_base;
using crypto::secp256k1::mul_vartime;
using crypto::secp256k1::NonZeroScalar;
using crypto::secp256k1::Point;
using crypto::secp256k1::Scalar;
using secp_test::fixed_hex;
using secp_test::hex;
using secp_test::Json;

// Checks point parsing, serialization, addition, selection and scalar multiplication against JSON
// fixtures, libsecp256k1 and the group law. Fixture cases are picked by validity and operation,
// and results are mostly compared as compressed hex, with infinity spelled as a word on both sides
// so that one string comparison covers finite points and infinity alike. Several tests count the
// cases that get past their filters and require a floor, so a changed fixture file cannot leave a
// loop passing with nothing checked. Tests that need random input create their own generator, so
// no test depends on another having run.
const Json& fixtures(const char* validity, const char* kind) {
  return secp_test::points_fixtures()[validity][kind];
}

// The infinity check has to come first: point() is empty at infinity, and dereferencing it then
// would be undefined.
std::string hex_of(const MaybePoint& p) {
  return p.is_infinity() ? "infinity" : hex(p.point()->serialize_compressed());
}

// A JSON null is how the fixtures write infinity, so it must be tested before the value is read as
// a string.
std::string expected_of(const Json& c) {
  return c["expected"].is_null() ? "infinity" : c["expected"].str();
}

TEST(PointTest, IsPointFixturesForCompressedForms) {
  std::size_t compressed = 0, rejected = 0;
  for (const auto& c : fixtures("valid", "isPoint").array()) {
    const std::string& p = c["P"].str();
    if (p.size() != 66) continue;  // the 65-byte forms are not our format
    ++compressed;
    const auto parsed = Point::parse_compressed_vartime(fixed_hex<33>(p));
    // Stops at the first disagreement, since the branch below relies on parsed matching the
    // fixture.
    ASSERT_EQ(parsed.has_value(), c["expected"].boolean()) << p;
    if (parsed) {
      // The round trip also proves that the parity in the prefix survived: a wrong choice of y
      // would turn 02 into 03 or the reverse.
      EXPECT_EQ(hex(parsed->serialize_compressed()), p);
    } else {
      ++rejected;
    }
  }
  EXPECT_GT(compressed, 1000u);
  EXPECT_GT(rejected, 5u);
}

// The 33-byte points of the fixtures' "Expected Point" failures. A case
// pairs its bad point with a good one (the generator), so every value that is
// not a known point must be rejected.
TEST(PointTest, InvalidFixturePointsDoNotParse) {
  std::set<std::string> known;
  for (const auto& c : fixtures("valid", "isPoint").array())
    if (c["expected"].boolean()) known.insert(c["P"].str());
  // A set, so a bad point shared by several operations counts once towards the floor of eight
  // below.
  std::set<std::string> bad;
  for (const char* kind :
       {"pointAdd", "pointAddScalar", "pointCompress", "pointMultiply"}) {
    for (const auto& c : fixtures("invalid", kind).array()) {
      // Cases that fail for another reason may carry perfectly good points, which must not end up
      // in the rejected set.
      if (c["exception"].str() != "Expected Point") continue;
      for (const char* field : {"P", "Q"})
        if (c.has(field) && c[field].str().size() == 66 &&
            known.count(c[field].str()) == 0)
          bad.insert(c[field].str());
    }
  }
  EXPECT_GE(bad.size(), 8u);
  for (const auto& p : bad)
    EXPECT_FALSE(Point::parse_compressed_vartime(fixed_hex<33>(p)).has_value())
        << p;
}

// The cases the fixtures leave out: other prefixes in front of a valid x
// (including the hybrid and uncompressed ones, which libsecp256k1 would take
// at 65 bytes), and x values that are out of range or off the curve.
TEST(PointTest, ParseRejectsOtherPrefixesAndBadX) {
  const std::string g_x =
      "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
  // The first group keeps a valid x, so the prefix is the sole reason to refuse it. Among the
  // large values, p + 1 is the telling one: reduced mod p it becomes 1, which is on the curve as
  // the last loop shows, so only a range check before reduction can reject it.
  const std::string rejected[] = {
      "00" + g_x,
      "01" + g_x,
      "04" + g_x,
      "05" + g_x,
      "06" + g_x,
      "07" + g_x,
      "ff" + g_x,
      // x = p - 1: x^3 + 7 = 6, not a square mod p.
      "02fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2e",
      "03fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2e",
      // x = p, p + 1, 2^256 - 1: not below p.
      "02fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2f",
      "03fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc30",
      "02ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
      // x = 5: 132 is not a square mod p.
      "020000000000000000000000000000000000000000000000000000000000000005",
  };
  for (const auto& p : rejected)
    EXPECT_FALSE(Point::parse_compressed_vartime(fixed_hex<33>(p)).has_value())
        << p;
  // x = 1 is on the curve, with both parities.
  for (const char* p :
       {"020000000000000000000000000000000000000000000000000000000000000001",
        "030000000000000000000000000000000000000000000000000000000000000001"})
    EXPECT_TRUE(Point::parse_compressed_vartime(fixed_hex<33>(p)).has_value())
        << p;
}

// The parser computes y itself: on random x of both parities it must accept
// and reject exactly what libsecp256k1's own parser does, with the same y.
TEST(PointTest, ParseAgreesWithLibsecp256k1OnRandomX) {
  secp_test::TestRng rng;
  secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  std::size_t accepted = 0;
  for (int i = 0; i < 400; ++i) {
    std::array<std::uint8_t, 33> bytes;
    // Even i gives prefix 02 and odd i gives 03, so both parities get 200 draws.
    bytes[0] = static_cast<std::uint8_t>(0x02 | (i & 1));
    const auto x = rng.edgy_bytes32();
    std::copy(x.begin(), x.end(), bytes.begin() + 1);
    secp256k1_pubkey pk;
    const bool want = secp256k1_ec_pubkey_parse(ctx, &pk, bytes.data(), 33);
    const auto got = Point::parse_compressed_vartime(bytes);
    ASSERT_EQ(got.has_value(), want) << hex(bytes);
    // When both parsers refuse the bytes, pk holds no usable key and there is no y to compare.
    if (!got) continue;
    ++accepted;
    std::array<std::uint8_t, 65> full;
    // The length is read as the buffer's capacity on entry and overwritten with the bytes written,
    // so it must be set anew before each call.
    std::size_t len = full.size();
    ASSERT_EQ(secp256k1_ec_pubkey_serialize(ctx, full.data(), &len, &pk,
                                            SECP256K1_EC_UNCOMPRESSED),
              1);
    // The uncompressed form is a prefix byte, 32 bytes of x and 32 of y, so y starts at offset 1 +
    // 32 = 33.
    EXPECT_EQ(hex(got->y_bytes()), hex(std::span(full).subspan(33)));
    EXPECT_EQ(got->serialize_compressed(), bytes);
  }
  secp256k1_context_destroy(ctx);
  // About half of all field elements are the x of a curve point. The two bounds make sure that
  // acceptance and rejection were both exercised often.
  EXPECT_GT(accepted, 100u);
  EXPECT_LT(accepted, 300u);
}

TEST(PointTest, GeneratorAndAffineCoordinates) {
  const Point& g = Point::generator();
  EXPECT_EQ(hex(g.x_bytes()),
            "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
  EXPECT_EQ(hex(g.y_bytes()),
            "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8");
  // pointCompress pairs each compressed form with its 65-byte form.
  std::size_t seen = 0;
  for (const auto& c : fixtures("valid", "pointCompress").array()) {
    std::string compressed = c["P"].str(), full = c["expected"].str();
    // The fixtures convert in both directions. If P is the 130-digit form, the swap puts the short
    // form back into compressed; pairs of equal length are dropped by the next check.
    if (compressed.size() == 130) std::swap(compressed, full);
    if (compressed.size() != 66 || full.size() != 130) continue;
    const Point p = secp_test::point(compressed);
    EXPECT_EQ("04" + hex(p.x_bytes()) + hex(p.y_bytes()), full);
    ++seen;
  }
  EXPECT_GT(seen, 100u);
}

TEST(PointTest, FixturePointFromScalar) {
  for (const auto& c : fixtures("valid", "pointFromScalar").array()) {
    const Scalar d = secp_test::scalar(c["d"].str());
    const auto k = NonZeroScalar::from(d);
    ASSERT_TRUE(k.has_value());
    const std::string& want = c["expected"].str();
    // Four routes must give the same point: the base multiplier with a NonZeroScalar, whose result
    // is serialized without an infinity check, the same with a plain Scalar, and the two general
    // multipliers applied to the generator.
    EXPECT_EQ(hex(mul_base(*k).serialize_compressed()), want);
    EXPECT_EQ(hex_of(mul_base(d)), want);
    EXPECT_EQ(hex_of(mul(d, Point::generator())), want);
    EXPECT_EQ(hex_of(mul_vartime(d, Point::generator())), want);
  }
  // d = 0 and d >= n: zero gives infinity, the others are no scalar at all.
  for (const auto& c : fixtures("invalid", "pointFromScalar").array()) {
    const auto d = Scalar::from_bytes_checked(fixed_hex<32>(c["d"].str()));
    if (d) {
      EXPECT_TRUE(d->is_zero());
      EXPECT_TRUE(mul_base(*d).is_infinity());
    }
  }
}

TEST(PointTest, FixturePointMultiply) {
  for (const auto& c : fixtures("valid", "pointMultiply").array()) {
    const Point p = secp_test::point(c["P"].str());
    const Scalar d = secp_test::scalar(c["d"].str());
    EXPECT_EQ(hex_of(mul(d, p)), expected_of(c)) << c["description"].str();
    EXPECT_EQ(hex_of(mul_vartime(d, p)), expected_of(c));
  }
}

TEST(PointTest, FixturePointAddAndAddScalar) {
  std::size_t seen = 0;
  for (const auto& c : fixtures("valid", "pointAdd").array()) {
    if (c["P"].str().size() != 66 || c["Q"].str().size() != 66) continue;
    const Point p = secp_test::point(c["P"].str());
    const Point q = secp_test::point(c["Q"].str());
    // The operands are wrapped because a sum of two points can be infinity, which Point alone does
    // not express.
    const MaybePoint sum = MaybePoint(p) + MaybePoint(q);
    EXPECT_EQ(hex_of(sum), expected_of(c));
    const Point both[] = {p, q};
    // The batch sum is held to the same fixture value as the pairwise addition.
    EXPECT_EQ(hex_of(crypto::secp256k1::Batch::sum_vartime(both)),
              expected_of(c));
    // Undoing the addition works for cancelling pairs too: if q = -p the sum is infinity, and
    // infinity - q is p again.
    EXPECT_TRUE(sum - q == p);
    ++seen;
  }
  EXPECT_GT(seen, 50u);
  for (const auto& c : fixtures("valid", "pointAddScalar").array()) {
    if (c["P"].str().size() != 66) continue;
    const Point p = secp_test::point(c["P"].str());
    const Scalar d = secp_test::scalar(c["d"].str());
    EXPECT_EQ(hex_of(MaybePoint(p) + mul_base(d)), expected_of(c));
  }
}

TEST(PointTest, InfinityArithmetic) {
  const Point& g = Point::generator();
  // A default-constructed MaybePoint is infinity; the later tests rely on this when they write
  // MaybePoint() - x for a negation.
  const MaybePoint inf;
  EXPECT_TRUE(inf.is_infinity());
  EXPECT_FALSE(inf.point().has_value());
  EXPECT_TRUE(inf + inf == inf);
  EXPECT_TRUE(inf + g == g);
  EXPECT_TRUE(MaybePoint(g) + inf == g);
  EXPECT_TRUE((MaybePoint(g) - g).is_infinity());
  EXPECT_TRUE(inf - g == g.negate());
  // Same x: a doubling, and (through the other root) a cancellation.
  EXPECT_TRUE(MaybePoint(g) + g == mul_base(Scalar::one() + Scalar::one()));
  EXPECT_TRUE((MaybePoint(g.negate()) + g).is_infinity());
  EXPECT_FALSE(inf == g);
  EXPECT_FALSE(MaybePoint(g) == inf);
  EXPECT_TRUE(g.negate().negate() == g);
  EXPECT_FALSE(g.negate() == g);
}

// The three multipliers against each other and against the group law.
TEST(PointTest, MultipliersAgreeOnRandomInputs) {
  secp_test::TestRng rng;
  for (int i = 0; i < 64; ++i) {
    const Scalar a = rng.scalar(), b = rng.scalar();
    // A non-zero scalar keeps p finite, so it can be held as a Point.
    const Point p = mul_base(rng.nonzero());
    EXPECT_TRUE(mul(a, Point::generator()) == mul_base(a));
    EXPECT_TRUE(mul(a, p) == mul_vartime(a, p));
    // The scalar sum wraps mod n, yet the law still holds because n times any curve point is
    // infinity.
    EXPECT_TRUE(mul(a + b, p) == mul(a, p) + mul(b, p));
    // The inner product is dereferenced as a finite point. The group has prime order n, so b·p is
    // infinity only for b = 0, which has to be skipped.
    if (!b.is_zero()) {
      EXPECT_TRUE(mul(a * b, p) == mul_vartime(a, *mul(b, p).point()));
    }
    EXPECT_TRUE(mul(-a, p) == MaybePoint() - mul(a, p));
    EXPECT_TRUE(mul(a, p.negate()) == MaybePoint() - mul(a, p));
  }
  const Point p = mul_base(rng.nonzero());
  EXPECT_TRUE(mul(Scalar::zero(), p).is_infinity());
  EXPECT_TRUE(mul_vartime(Scalar::zero(), p).is_infinity());
  EXPECT_TRUE(mul_base(Scalar::zero()).is_infinity());
  EXPECT_TRUE(mul(Scalar::one(), p) == p);
  // -1 is stored as n - 1, so this runs a scalar of full length whose result is known without a
  // reference: (n - 1)·p = -p.
  EXPECT_TRUE(mul(-Scalar::one(), p) == p.negate());
}

TEST(PointTest, SelectPicksWholePoints) {
  const Point& g = Point::generator();
  // g and its negative share x and differ only in y, so a selection that failed to carry y over
  // would return the wrong one of the two.
  const Point h = g.negate();
  EXPECT_TRUE(Point::select(g, h, 0) == g);
  EXPECT_TRUE(Point::select(g, h, 1) == h);
  // The choice 2 has its lowest bit clear: any non-zero value must select the second point, not
  // just 1.
  EXPECT_TRUE(Point::select(g, h, 2) == h);
  EXPECT_EQ(Point::select(h, g, 1).serialize_compressed(),
            g.serialize_compressed());
}

}  // namespace
