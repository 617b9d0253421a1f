// SPDX-License-Identifier: MIT
#include "util/hex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Converts all 256 byte values in one call and compares each pair of digits with printf's, so a
// lost leading zero or an uppercase digit shows at its byte.
TEST(HexTest, EveryByteValueLowercase) {
  std::vector<std::uint8_t> all(256);
  for (std::size_t i = 0; i < all.size(); ++i)
    all[i] = static_cast<std::uint8_t>(i);
  const std::string hex = util::to_hex(all);
  ASSERT_EQ(hex.size(), 512u);
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Two digits and the terminating null.
    char want[3];
    std::snprintf(want, sizeof want, "%02x", static_cast<unsigned>(i));
    EXPECT_EQ(hex.substr(2 * i, 2), want);
  }
  EXPECT_EQ(util::to_hex({}), "");
}

}  // namespace
