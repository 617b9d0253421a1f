// SPDX-License-Identifier: MIT
#include "crypto/dleq/keys.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using namespace crypto;

// The keys of x are x·B and x·G (x little-endian, read big-endian for
// secp256k1), whatever x's bytes: the first and last bit, a byte pattern
// that differs when reversed, and 2^252 - 1.
TEST(PublicKeys, AreTheSecretTimesEachGenerator) {
  std::vector<std::array<std::uint8_t, 32>> secrets(4);
  secrets[0][0] = 1;
  secrets[1][31] = 0x08;
  for (std::uint8_t i = 0; i < 31; ++i) secrets[2][i] = i;
  secrets[3].fill(0xff);
  secrets[3][31] = 0x0f;
  for (const auto& x : secrets) {
    const dleq::PublicKeys keys =
        dleq::PublicKeys::of(dleq::SecretScalars::from(x));
    EXPECT_EQ(keys.ed,
              ed25519::mul_vartime(ed25519::Scalar::from_bytes_mod_order(x),
                                   ed25519::Point::base()));
    std::array<std::uint8_t, 32> be;
    for (std::size_t i = 0; i < 32; ++i) be[i] = x[31 - i];
    EXPECT_TRUE(secp256k1::MaybePoint(keys.secp) ==
                secp256k1::mul_base(secp256k1::Scalar::from_bytes_reduced(be)));

    // Each encoding parses back to its key; the uncompressed form is 04 x y.
    const auto ed = keys.ed25519_bytes();
    const auto parsed_ed = dleq::parse_ed25519_key(ed);
    ASSERT_TRUE(parsed_ed.has_value());
    EXPECT_EQ(*parsed_ed, keys.ed);
    const auto compressed = keys.secp256k1_compressed();
    const auto uncompressed = keys.secp256k1_uncompressed();
    EXPECT_EQ(uncompressed[0], 0x04);
    const auto x_bytes = keys.secp256k1_x(), y_bytes = keys.secp256k1_y();
    EXPECT_TRUE(
        std::equal(x_bytes.begin(), x_bytes.end(), uncompressed.begin() + 1));
    EXPECT_TRUE(
        std::equal(y_bytes.begin(), y_bytes.end(), uncompressed.begin() + 33));
    for (const std::span<const std::uint8_t> form :
         {std::span<const std::uint8_t>(compressed),
          std::span<const std::uint8_t>(uncompressed)}) {
      const auto parsed = dleq::parse_secp256k1_key(form);
      ASSERT_TRUE(parsed.has_value());
      EXPECT_TRUE(*parsed == keys.secp);
    }

    // compare() names exactly the keys that differ.
    auto other_ed = ed;
    other_ed[0] ^= 1;
    const secp256k1::Point other_secp = secp256k1::Point::generator();
    for (const bool ed_differs : {false, true}) {
      for (const bool secp_differs : {false, true}) {
        const auto d = keys.compare(ed_differs ? other_ed : ed,
                                    secp_differs ? other_secp : keys.secp);
        EXPECT_EQ(d.ed25519, ed_differs);
        EXPECT_EQ(d.secp256k1, secp_differs && !(other_secp == keys.secp));
      }
    }
  }
}

TEST(PublicKeysDeathTest, ZeroSecretStops) {
  const std::array<std::uint8_t, 32> zero{};
  EXPECT_EXIT(dleq::SecretScalars::from(zero), testing::ExitedWithCode(101),
              "x is zero");
}

}  // namespace
