// SPDX-License-Identifier: MIT
#include "consensus/secp256k1_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/vectors.h"
#include "util/cpu.h"

namespace {

using consensus::deserialize;
using consensus::serialize;
using crypto::secp256k1::NonZeroScalar;
using crypto::secp256k1::Point;
using crypto::secp256k1::Signature;
using test_support::from_hex;
using test_support::to_hex;

// The field prime p' and the group order n (SEC 2), big-endian.
const std::string kP =
    "fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2f";
// As a scalar n reduces to zero, so the scalar codec has to refuse it; as r or s of a signature it
// is out of range.
const std::string kN =
    "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
// Tells reduction from range checking: the scalar codec turns it into 1, the signature codec
// refuses it.
const std::string kNPlus1 =
    "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364142";
// The largest value that is valid without reduction.
const std::string kNMinus1 =
    "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140";
const std::string kZero(64, '0');
const std::string kOne = std::string(62, '0') + "01";

// Builds the debug text of a refused encoding, so that the tests can compare against the codec's
// own message constants.
std::string rejected(const char* what) {
  return std::string("Other(InvalidEncoding(\"") + what + "\"))";
}

constexpr const char* kEof =
    "Io(Error { kind: UnexpectedEof, message: \"failed to fill whole "
    "buffer\" })";

TEST(Secp256k1PointCodec, AcceptsExactlyTheValidCompressedPointsOfTheVectors) {
  // tiny-secp256k1's isPoint fixtures, restricted to the 33-byte forms.
  const test_support::Json fixtures =
      test_support::read_json_file("points.json");
  std::size_t valid = 0, invalid = 0;
  for (const auto& entry : fixtures["valid"]["isPoint"].array()) {
    const std::string& hex = entry["P"].str();
    // 33 bytes are 66 hex digits.
    if (hex.size() != 66) continue;  // the 65-byte forms are not our format
    const bool expected = entry["expected"].boolean();
    auto decoded = deserialize<Point>(from_hex(hex));
    ASSERT_EQ(decoded.has_value(), expected) << hex;
    if (expected) {
      ++valid;
      // Compressed points have one encoding, so an accepted one must come back byte for byte.
      EXPECT_EQ(to_hex(serialize(*decoded)), hex);
    } else {
      ++invalid;
      EXPECT_EQ(debug(decoded.error()), rejected(consensus::kSecpPointRejected))
          << hex;
    }
  }
  // The fixture file holds both kinds; an empty scan would prove nothing.
  EXPECT_GT(valid, 0u);
  EXPECT_GT(invalid, 0u);
}

TEST(Secp256k1PointCodec, RejectsOtherPrefixesAndXAtOrAboveP) {
  // The x coordinate of a real point, so that in the first four inputs below the prefix alone is
  // at fault.
  const std::string gx = to_hex(Point::generator().x_bytes());
  for (const std::string& hex :
       {"04" + gx, "00" + gx, "01" + gx, "05" + gx, "02" + kP, "03" + kP,
        "02" + std::string(64, 'f')}) {
    // An x of p or more is refused, not reduced modulo p, in contrast to the Ed25519 y coordinate,
    // which may be non-canonical.
    auto decoded = deserialize<Point>(from_hex(hex));
    ASSERT_FALSE(decoded.has_value()) << hex;
    EXPECT_EQ(debug(decoded.error()), rejected(consensus::kSecpPointRejected));
  }
  // The parity byte picks y: 03 with G's x is -G.
  auto odd = deserialize<Point>(from_hex("03" + gx));
  ASSERT_TRUE(odd.has_value());
  EXPECT_TRUE(*odd == Point::generator().negate());
  // 32 of the 33 bytes: a short read, not a rejected point.
  EXPECT_EQ(debug(deserialize<Point>(from_hex("02" + gx.substr(2))).error()),
            kEof);
}

// A list of points decodes as a whole run (consensus_decode_all): the first
// failure in element order decides the error, a rejected point before a short
// read included; on both paths.
TEST(Secp256k1PointCodec, ListsFailAtTheirFirstBadElement) {
  const std::string gx = to_hex(Point::generator().x_bytes());
  const std::string good = "02" + gx, bad = "02" + kP;
  // The announced count is independent of the items written, so a list can promise more points
  // than it holds; tail adds the beginning of a further one.
  auto list = [](std::size_t count, const std::vector<std::string>& items,
                 const std::string& tail) {
    std::string hex = to_hex(
        std::vector<std::uint8_t>{static_cast<std::uint8_t>(count),
                                  static_cast<std::uint8_t>(count >> 8)});
    for (const auto& i : items) hex += i;
    return from_hex(hex + tail);
  };
  // All the points are equal, so a successful decode can be checked against the generator alone.
  std::vector<std::string> many(20, good);
  std::vector<std::string> bad_late = many;
  bad_late[17] = bad;
  // Past the decoder's first run of 256 points.
  std::vector<std::string> long_list(300, good);
  std::vector<std::string> long_bad = long_list;
  // Index 270 is the fifteenth point of the second run, which starts at 256, so the error has to
  // carry over from a later run.
  long_bad[270] = bad;
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string want;  // the error, or "" for success
  };
  // A count of 21 or 301 announces one point more than is written. If a bad point comes earlier,
  // its refusal wins; otherwise the result is the short read, also where 20 of the 33 bytes of the
  // last point are there.
  const std::vector<Case> cases = {
      {list(20, many, ""), ""},
      {list(0, {}, ""), ""},
      {list(20, bad_late, ""), rejected(consensus::kSecpPointRejected)},
      // A rejected point, then the list ends early.
      {list(21, bad_late, ""), rejected(consensus::kSecpPointRejected)},
      {list(21, many, ""), kEof},
      {list(21, many, good.substr(0, 40)), kEof},
      {list(300, long_list, ""), ""},
      {list(300, long_bad, ""), rejected(consensus::kSecpPointRejected)},
      {list(301, long_bad, ""), rejected(consensus::kSecpPointRejected)},
      {list(301, long_list, ""), kEof},
  };
  // The same table runs on both paths, so a difference between them in result or in error shows as
  // a failure of one pass.
  for (const bool portable : {true, false}) {
    util::cpu::force_portable(portable);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(i);
      auto decoded = deserialize<std::vector<Point>>(cases[i].bytes);
      if (cases[i].want.empty()) {
        ASSERT_TRUE(decoded.has_value());
        // The expected size is taken from the count bytes of the input: for 300 they are 44 and 1,
        // and 44 + 256 = 300.
        EXPECT_EQ(decoded->size(),
                  cases[i].bytes[0] + 256u * cases[i].bytes[1]);
        for (const Point& p : *decoded) EXPECT_TRUE(p == Point::generator());
      } else {
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(debug(decoded.error()), cases[i].want);
      }
    }
    util::cpu::force_portable(false);
  }
}

// The zero check applies to the reduced value, so n is refused just like 0, while n + 1 becomes 1.
// For 32 bytes of ff the result is 2^256 - 1 - n, as that value is less than twice n. Unlike the
// point codec, a successful decode may therefore write back bytes other than those it read.
TEST(Secp256k1ScalarCodec, ReducesModNAndRejectsZero) {
  struct Case {
    std::string in;
    std::string out;  // empty: rejected
  };
  const Case cases[] = {
      {kOne, kOne},
      {kNMinus1, kNMinus1},
      {kNPlus1, kOne},
      {std::string(64, 'f'),
       "000000000000000000000000000000014551231950b75fc4402da1732fc9bebe"},
      {kN, ""},
      {kZero, ""},
  };
  for (const Case& c : cases) {
    auto decoded = deserialize<NonZeroScalar>(from_hex(c.in));
    // An empty out marks a refused input; it is not an expected encoding.
    if (c.out.empty()) {
      ASSERT_FALSE(decoded.has_value()) << c.in;
      EXPECT_EQ(debug(decoded.error()),
                rejected(consensus::kSecpScalarRejected));
    } else {
      ASSERT_TRUE(decoded.has_value()) << c.in;
      EXPECT_EQ(to_hex(serialize(*decoded)), c.out) << c.in;
    }
  }
}

TEST(SignatureCodec, TakesROfThenSWithoutReduction) {
  // The largest valid r and the smallest valid s, which also shows that the two halves are not
  // swapped.
  const std::string good = kNMinus1 + kOne;
  auto decoded = deserialize<Signature>(from_hex(good));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(to_hex(decoded->r.to_bytes()), kNMinus1);
  EXPECT_EQ(to_hex(decoded->s.to_bytes()), kOne);
  std::vector<std::uint8_t> out;
  consensus::Writer writer(out);
  auto n = consensus::consensus_encode(*decoded, writer);
  ASSERT_TRUE(n.has_value());
  // 32 bytes for each of r and s, with no length prefix.
  EXPECT_EQ(*n, 64u);
  EXPECT_EQ(to_hex(out), good);

  // Both halves must lie in 1 to n - 1. The message tells which one failed, and r is judged first:
  // in the last input both are too large, yet the error names r. The value n + 1 would be 1 if
  // reduced, so its refusal proves that there is no reduction.
  const std::pair<std::string, const char*> bad[] = {
      {kN + kOne, consensus::kSignatureRRejected},
      {kNPlus1 + kOne, consensus::kSignatureRRejected},
      {kZero + kOne, consensus::kSignatureRRejected},
      {kOne + kZero, consensus::kSignatureSRejected},
      {kOne + kN, consensus::kSignatureSRejected},
      {std::string(128, 'f'), consensus::kSignatureRRejected},
  };
  for (const auto& [hex, what] : bad) {
    auto result = deserialize<Signature>(from_hex(hex));
    ASSERT_FALSE(result.has_value()) << hex;
    EXPECT_EQ(debug(result.error()), rejected(what)) << hex;
  }
}

TEST(SignatureCodec, ReadsAllSixtyFourBytesAtOnce) {
  // 63 bytes hold a valid r: still a short read, and nothing is consumed.
  const auto bytes = from_hex((kOne + kOne).substr(2));
  // Decodes through a reader of its own, because deserialize does not show the position.
  consensus::Reader reader(bytes);
  auto result = consensus::consensus_decode<Signature>(reader);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(debug(result.error()), kEof);
  // Two separate reads of 32 bytes would have consumed r and left the position at 32.
  EXPECT_EQ(reader.position(), 0u);
}

}  // namespace
