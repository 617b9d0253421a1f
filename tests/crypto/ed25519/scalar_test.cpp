// SPDX-License-Identifier: MIT
#include "crypto/ed25519/scalar.h"

#include <gtest/gtest.h>

#include "ed25519_test_util.h"

namespace {

using ed25519_test::bytes32;
using ed25519_test::hex;
using ed25519_test::kOrderHex;
using ed25519_test::Scalar;

// Little-endian, like every scalar here: the first byte is 0xec where l has 0xed and l + 1 has
// 0xee.
constexpr std::string_view kOrderMinusOne =
    "ecd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010";
constexpr std::string_view kOrderPlusOne =
    "eed3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010";
constexpr std::string_view kAllOnes =
    "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff";

// The inputs lie on both sides of l and at the top of the 32-byte range. l - 1 must stay as it is,
// l must become 0 and l + 1 must become 1. 2^256 - 1 needs 15 l taken off, so subtracting l once
// would not do.
TEST(Scalar, NarrowReductionMod_l) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {kAllOnes,
       "1c95988d7431ecd670cf7d73f45befc6feffffffffffffffffffffffffffff0f"},
      {kOrderHex,
       "0000000000000000000000000000000000000000000000000000000000000000"},
      {kOrderPlusOne,
       "0100000000000000000000000000000000000000000000000000000000000000"},
      {kOrderMinusOne, kOrderMinusOne},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hex(Scalar::from_bytes_mod_order(bytes32(c.in)).to_bytes()),
              c.out)
        << c.in;
}

TEST(Scalar, WideReductionIsLowPlusHighTimes2To256) {
  ed25519_test::Rng rng;
  // 2^256 mod l = ((2^256 - 1) mod l) + 1.
  const Scalar two_256 =
      Scalar::from_bytes_mod_order(bytes32(kAllOnes)) + Scalar::one();
  for (int i = 0; i < 16; ++i) {
    const auto wide = rng.bytes<64>();
    std::array<std::uint8_t, 32> lo, hi;
    // In little-endian order the first 32 bytes are the low half, so the input is lo + hi·2^256,
    // rebuilt below from narrow reductions alone.
    std::copy(wide.begin(), wide.begin() + 32, lo.begin());
    std::copy(wide.begin() + 32, wide.end(), hi.begin());
    EXPECT_EQ(Scalar::from_bytes_mod_order_wide(wide),
              Scalar::from_bytes_mod_order(lo) +
                  Scalar::from_bytes_mod_order(hi) * two_256);
  }
}

TEST(Scalar, CanonicalBytesRejectEverythingFrom_l) {
  struct Case {
    std::string_view in;
    bool canonical;
  };
  // The limit is strict: l - 1 passes and l does not. The input with only bit 255 set must be
  // refused too; a decoder that masked this bit would read it as zero.
  const Case cases[] = {
      {"0000000000000000000000000000000000000000000000000000000000000000",
       true},
      {kOrderMinusOne, true},
      {kOrderHex, false},
      {kOrderPlusOne, false},
      // l - 1 with one low byte raised: above l although byte 31 is equal.
      {"ecd3f55c1a631258d69cf7a2def9de1500000000000000000000000000000010",
       false},
      // 2^252 - 1 and 2^252: below l.
      {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff0f",
       true},
      {"0000000000000000000000000000000000000000000000000000000000000010",
       true},
      {"0000000000000000000000000000000000000000000000000000000000000080",
       false},
      {kAllOnes, false},
  };
  for (const Case& c : cases) {
    const auto s = Scalar::from_canonical_bytes(bytes32(c.in));
    // An assertion rather than an expectation: a wrong verdict ends the test at the input it
    // names.
    ASSERT_EQ(s.has_value(), c.canonical) << c.in;
    if (s) {
      EXPECT_EQ(hex(s->to_bytes()), c.in);
    }
  }
}

TEST(Scalar, ArithmeticWrapsAround_l) {
  // Built from bytes and not by negation, so it is an independent reference for the operators
  // below.
  const Scalar minus_one =
      Scalar::from_bytes_mod_order(bytes32(kOrderMinusOne));
  EXPECT_TRUE((minus_one + Scalar::one()).is_zero());
  EXPECT_EQ(-Scalar::one(), minus_one);
  EXPECT_EQ(Scalar::zero() - Scalar::one(), minus_one);
  EXPECT_EQ(minus_one * minus_one, Scalar::one());
  // Computing l - x without a final reduction would give l here instead of zero.
  EXPECT_TRUE((-Scalar::zero()).is_zero());
  EXPECT_FALSE(Scalar::one().is_zero());
  EXPECT_TRUE(Scalar().is_zero());

  ed25519_test::Rng rng;
  for (int i = 0; i < 8; ++i) {
    const Scalar a = rng.scalar(), b = rng.scalar(), c = rng.scalar();
    EXPECT_EQ((a + b) * c, a * c + b * c);
    // Whichever of the two is larger, one of a - b and b - a has to wrap below zero, and adding b
    // must undo it.
    EXPECT_EQ(a - b + b, a);
    EXPECT_EQ(a + (-a), Scalar::zero());
  }
}

TEST(Scalar, SelectAndCopies) {
  ed25519_test::Rng rng;
  const Scalar a = rng.scalar(), b = rng.scalar();
  // With equal inputs the two select checks could not tell which argument was returned.
  ASSERT_FALSE(a == b);
  EXPECT_EQ(Scalar::select(a, b, 0), a);
  EXPECT_EQ(Scalar::select(a, b, 1), b);
  Scalar c = a;
  EXPECT_EQ(c, a);
  c = b;
  EXPECT_EQ(c.to_bytes(), b.to_bytes());
}

}  // namespace
