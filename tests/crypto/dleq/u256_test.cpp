// SPDX-License-Identifier: MIT
// U256, the integer that forms the bit weights 2^i in both byte orders.
#include "crypto/dleq/u256.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/vectors.h"

namespace {

using crypto::dleq::U256;

TEST(U256Test, PowersOfTwoInBothByteOrders) {
  for (unsigned i = 0; i < 256; ++i) {
    const auto le = U256::pow2(i).to_le_bytes();
    const auto be = U256::pow2(i).to_be_bytes();
    std::array<std::uint8_t, 32> want{};
    // Bit i lands in byte i / 8 counted from the low end: i = 251 gives byte 31 the value 1 << 3 =
    // 0x08.
    want[i / 8] = static_cast<std::uint8_t>(1u << (i % 8));
    EXPECT_EQ(le, want) << "2^" << i;
    // Reversed in place, so the little-endian comparison has to come first.
    std::reverse(want.begin(), want.end());
    EXPECT_EQ(be, want) << "2^" << i;
  }
  EXPECT_EQ(test_support::to_hex(U256::pow2(251).to_be_bytes()),
            "0800000000000000000000000000000000000000000000000000000000000000");
  EXPECT_EQ(U256().to_le_bytes(), (std::array<std::uint8_t, 32>{}));
  EXPECT_FALSE(U256::pow2(3) == U256::pow2(4));
}

TEST(U256DeathTest, ExponentOf256Stops) {
  // 2^256 would need a 33rd byte. The statement runs in a child process, so its exit with code 101
  // leaves the test run alive.
  EXPECT_EXIT(U256::pow2(256), testing::ExitedWithCode(101),
              "U256::pow2 exponent out of range");
}

}  // namespace
