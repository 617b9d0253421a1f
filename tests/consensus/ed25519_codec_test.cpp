// SPDX-License-Identifier: MIT
#include "consensus/ed25519_codec.h"

#include <gtest/gtest.h>

#include <string>

#include "support/vectors.h"
#include "util/cpu.h"

namespace {

using consensus::deserialize;
using consensus::serialize;
using crypto::ed25519::Point;
using crypto::ed25519::Scalar;
using test_support::from_hex;
using test_support::to_hex;

// Checks that Ed25519 scalars and points survive the trip from bytes to value and back, and which
// byte strings the decoder refuses. Hex text goes through from_hex into deserialize, and the value
// returns through serialize and to_hex, so the expected results are plain strings. Scalars are
// reduced and points may arrive in non-canonical form, but what is written back is canonical. The
// last test compares decoding a whole list with decoding its elements one at a time, switching the
// portable path off and on through util::cpu.
const std::string kIdentity = "01" + std::string(62, '0');

TEST(Ed25519ScalarCodec, AcceptsAnyBytesAndReducesModL) {
  const std::string all_ff(64, 'f');
  auto decoded = deserialize<Scalar>(from_hex(all_ff));
  ASSERT_TRUE(decoded.has_value());
  // (2^256 - 1) mod l, little-endian: the canonical bytes differ from input.
  EXPECT_EQ(to_hex(serialize(*decoded)),
            "1c95988d7431ecd670cf7d73f45befc6feffffffffffffffffffffffffffff0f");
  // l itself reduces to zero; l - 1 stays.
  const std::string l =
      "edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010";
  const std::string l_minus_1 =
      "ecd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010";
  EXPECT_EQ(to_hex(serialize(*deserialize<Scalar>(from_hex(l)))),
            std::string(64, '0'));
  EXPECT_EQ(to_hex(serialize(*deserialize<Scalar>(from_hex(l_minus_1)))),
            l_minus_1);
}

TEST(Ed25519PointCodec, NonCanonicalIdentityEncodingsDecodeToTheIdentity) {
  // The first form is y = p + 1, which reduces to 1: p = 2^255 - 19 ends in the low byte ed, so ee
  // is one more. The second is y = 1 with the sign bit set, although x is 0. The third is the
  // canonical form itself.
  for (const std::string& hex :
       {"ee" + std::string(60, 'f') + "7f", "01" + std::string(60, '0') + "80",
        kIdentity}) {
    auto decoded = deserialize<Point>(from_hex(hex));
    ASSERT_TRUE(decoded.has_value()) << hex;
    EXPECT_TRUE(decoded->is_identity()) << hex;
    EXPECT_EQ(to_hex(serialize(*decoded)), kIdentity) << hex;
  }
}

using test_support::Json;

// One list of the table of small-order points and non-canonical encodings.
std::vector<Json> table_list(const std::string& list) {
  // The list is returned by value, so the callers' entries do not depend on the parsed document,
  // which is a temporary here.
  return test_support::read_json_file(
             "ed25519_small_order_and_noncanonical.json")[list]
      .array();
}

TEST(Ed25519PointCodec, DecodesNonCanonicalEncodingsLeniently) {
  const auto entries = table_list("non_canonical_encodings");
  // An empty list would let the loop below pass without checking a single encoding.
  ASSERT_FALSE(entries.empty());
  std::size_t rejected = 0;
  for (const Json& e : entries) {
    const std::string& hex = e["encoding"].str();
    // Entries without a verdict are the x = 0 "negative zero" forms, which
    // a decoder that ignores the sign bit for x = 0 accepts.
    bool decodes = true;
    for (const char* key :
         {"decodes_if_y_reduced_mod_p",
          "decodes_if_y_reduced_mod_p_and_sign_ignored_for_x0"}) {
      // The later key overrides the earlier one if an entry has both; with neither, decodes stays
      // true.
      if (const Json* verdict = e.find(key)) decodes = verdict->boolean();
    }
    auto decoded = deserialize<Point>(from_hex(hex));
    ASSERT_EQ(decoded.has_value(), decodes) << hex;
    if (!decoded) {
      ++rejected;
      EXPECT_EQ(debug(decoded.error()),
                "Other(InvalidEncoding(\"Ed25519 point does not "
                "decompress\"))");
      // There is no point to re-encode, and dereferencing the empty result below would be
      // undefined.
      continue;
    }
    // Re-encoding gives the canonical form, which differs from the input
    // and decodes to the same point.
    const std::string canonical = to_hex(serialize(*decoded));
    EXPECT_NE(canonical, hex);
    // Both keys name the expected canonical bytes; an entry with neither is still checked by the
    // second decode below.
    for (const char* key :
         {"canonical_encoding_of_same_point", "point_after_reduction"}) {
      if (const Json* same = e.find(key)) {
        EXPECT_EQ(canonical, same->str()) << hex;
      }
    }
    auto again = deserialize<Point>(from_hex(canonical));
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(*again == *decoded) << hex;
  }
  // At least one entry has to take the failure branch, or the error text above would go untested.
  EXPECT_GT(rejected, 0u);
}

TEST(Ed25519PointCodec, SmallOrderPointsRoundTrip) {
  const auto entries = table_list("small_order_points");
  // The curve has cofactor 8, so its small-order subgroup holds exactly eight points.
  ASSERT_EQ(entries.size(), 8u);
  for (const Json& e : entries) {
    const std::string& hex = e["encoding"].str();
    auto decoded = deserialize<Point>(from_hex(hex));
    ASSERT_TRUE(decoded.has_value()) << hex;
    EXPECT_EQ(to_hex(serialize(*decoded)), hex);
    // Order 1 belongs to the identity alone, so is_identity has to be false for the other entries.
    EXPECT_EQ(decoded->is_identity(), e["order"].integer() == 1) << hex;
  }
}

TEST(Ed25519PointCodec, PairOfPointAndScalarIsSixtyFourBytes) {
  const std::string hex =
      to_hex(Point::base().compress()) + std::string(62, '0') + "07";
  // The pair has no length prefix: 32 bytes of point, then 32 of scalar. The scalar's top byte is
  // 07, below the 10 that tops l, so it is not reduced and the bytes come back unchanged.
  auto decoded = deserialize<std::pair<Point, Scalar>>(from_hex(hex));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(decoded->first == Point::base());
  std::vector<std::uint8_t> out;
  consensus::Writer writer(out);
  auto n = consensus::consensus_encode(*decoded, writer);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(*n, 64u);
  EXPECT_EQ(to_hex(out), hex);
  // 63 bytes: the scalar read runs short.
  EXPECT_EQ(
      debug(deserialize<std::pair<Point, Scalar>>(from_hex(hex.substr(0, 126)))
                .error()),
      "Io(Error { kind: UnexpectedEof, message: \"failed to fill whole "
      "buffer\" })");
}

// A list decodes in runs (consensus_decode_all): the points, the first
// error and the reader's position must be those of one decode per element,
// on the vector lanes and on the portable path.
TEST(Ed25519PointCodec, ListsDecodeInRunsExactlyAsElementByElement) {
  const std::vector<std::uint8_t> valid = from_hex(
      "5866666666666666666666666666666666666666666666666666666666666666");
  const std::vector<std::uint8_t> invalid =  // y = 2 has no x
      from_hex(
          "0200000000000000000000000000000000000000000000000000000000000000");
  struct Case {
    std::size_t count;   // announced and written
    std::size_t bad_at;  // index of the invalid point, or count for none
    std::size_t cut_at;  // bytes of the elements kept
  };
  // Marks a case whose elements are kept whole.
  const std::size_t all = ~std::size_t{0};
  // The counts and bad indexes sit on both sides of 8 and 256. With 32 bytes an element, 8000
  // keeps 250 whole elements and 8192 keeps 256, while 5000 keeps 156 and 8 bytes of the next. So
  // a bad point at 100 is met before the cut, but one at 200 lies beyond it and the short read is
  // the error. A cut at 31 leaves less than one element.
  const std::vector<Case> cases = {
      {0, 0, all},      {1, 1, all},      {1, 0, all},      {9, 9, all},
      {9, 8, all},      {300, 300, all},  {300, 0, all},    {300, 255, all},
      {300, 256, all},  {300, 299, all},  {300, 300, 0},    {300, 300, 8000},
      {300, 300, 8192}, {300, 100, 5000}, {300, 200, 5000}, {9, 9, 31}};
  const bool was_forced = util::cpu::portable_forced();
  for (const bool portable : {false, true}) {
    util::cpu::force_portable(portable);
    for (const Case& c : cases) {
      // The count goes low byte first: 300 is written as 2c 01.
      std::vector<std::uint8_t> bytes = {
          static_cast<std::uint8_t>(c.count),
          static_cast<std::uint8_t>(c.count >> 8)};
      for (std::size_t i = 0; i < c.count; ++i) {
        const auto& e = i == c.bad_at ? invalid : valid;
        bytes.insert(bytes.end(), e.begin(), e.end());
      }
      // The cut is measured after the two count bytes. The test for all matters, since 2 + all
      // would wrap around to 1.
      if (c.cut_at != all) bytes.resize(2 + c.cut_at);
      SCOPED_TRACE(std::to_string(c.count) + " " + std::to_string(c.bad_at) +
                   " " + std::to_string(c.cut_at) +
                   (portable ? " portable" : ""));

      consensus::Reader batch(bytes);
      auto got = consensus::consensus_decode<std::vector<Point>>(batch);
      consensus::Reader single(bytes);
      // Skips the count, so that both readers measure their position from the start of the same
      // buffer.
      single.set_position(2);
      std::optional<consensus::Error> want_error;
      std::size_t decoded = 0;
      for (; decoded < c.count; ++decoded) {
        auto p = consensus::Codec<Point>::consensus_decode(single);
        if (!p) {
          want_error = std::move(p).error();
          break;
        }
      }
      // Holds after a failure too: the list decoder must not leave the reader further on than the
      // element-wise loop, even if it looked ahead.
      EXPECT_EQ(batch.position(), single.position());
      ASSERT_EQ(got.has_value(), !want_error);
      if (want_error) {
        EXPECT_EQ(debug(got.error()), debug(*want_error));
      } else {
        ASSERT_EQ(got->size(), c.count);
        for (const Point& p : *got) EXPECT_TRUE(p == Point::base());
      }
    }
  }
  util::cpu::force_portable(was_forced);
}

}  // namespace
