// SPDX-License-Identifier: MIT
#include "crypto/secp256k1/recode.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "support/vectors.h"

namespace {

using crypto::secp256k1::detail::Limbs;
using crypto::secp256k1::detail::Naf;
using crypto::secp256k1::detail::naf_vartime;

// value + d·2^pos on five 64-bit limbs, two's complement (the sum of the
// digits of a NAF may pass through negative values on the way).
void add_digit(std::array<std::uint64_t, 5>& value, int d, int pos) {
  std::uint64_t magnitude = static_cast<std::uint64_t>(d < 0 ? -d : d);
  std::array<std::uint64_t, 5> term{};
  const int limb = pos / 64, shift = pos % 64;
  term[static_cast<std::size_t>(limb)] = magnitude << shift;
  if (shift != 0 && limb + 1 < 5)
    term[static_cast<std::size_t>(limb + 1)] = magnitude >> (64 - shift);
  if (d < 0) {  // two's complement of the term
    std::uint64_t carry = 1;
    for (auto& t : term) {
      t = ~t + carry;
      carry = (carry != 0 && t == 0) ? 1 : 0;
    }
  }
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    const std::uint64_t s = value[i] + term[i];
    const std::uint64_t c1 = s < value[i] ? 1 : 0;
    value[i] = s + carry;
    carry = c1 | (value[i] < s ? 1 : 0);
  }
}

// The width-w NAF of v: non-zero digits odd and below 2^(w-1) in absolute
// value, at positions ascending at least w apart, `length` one past the
// last, and together exactly v.
void expect_naf(const Limbs& v, int w) {
  SCOPED_TRACE(::testing::Message()
               << "w=" << w << " limbs " << std::hex << v[0] << " " << v[1]
               << " " << v[2] << " " << v[3]);
  Naf naf;
  naf_vartime(naf, v, w);
  std::array<std::uint64_t, 5> sum{};
  for (int j = 0; j < naf.count; ++j) {
    const int d = naf.digit[j];
    EXPECT_EQ(d & 1, 1) << "digit " << j;
    EXPECT_LT(d < 0 ? -d : d, 1 << (w - 1)) << "digit " << j;
    if (j > 0) {
      EXPECT_GE(naf.position[j] - naf.position[j - 1], w) << "digit " << j;
    }
    add_digit(sum, d, naf.position[j]);
  }
  EXPECT_EQ(naf.length, naf.count == 0 ? 0 : naf.position[naf.count - 1] + 1);
  const std::array<std::uint64_t, 5> expected = {v[0], v[1], v[2], v[3], 0};
  EXPECT_EQ(sum, expected);
}

TEST(NafTest, DigitsAreAWidthWNafOfTheValue) {
  constexpr std::uint64_t kAll = ~std::uint64_t{0};
  // Values below 2^64 (every chunk of the batch products) and above, with
  // the carries that reach past the top bit (runs of ones), single bits,
  // and alternating patterns.
  const std::vector<Limbs> table = {
      {0, 0, 0, 0},
      {1, 0, 0, 0},
      {kAll, 0, 0, 0},
      {std::uint64_t{1} << 63, 0, 0, 0},
      {0xAAAAAAAAAAAAAAAAULL, 0, 0, 0},
      {0x5555555555555555ULL, 0, 0, 0},
      {0xF0F0F0F0F0F0F0F0ULL, 0, 0, 0},
      {0xFFFFFFFF00000001ULL, 0, 0, 0},
      {0, 1, 0, 0},
      {kAll, kAll, 0, 0},
      {kAll, kAll, kAll, kAll},
      {0, 0, 0, std::uint64_t{1} << 63},
      {0x5555555555555555ULL, kAll, 0, 0x1234},
  };
  for (const int w : {4, 5, 9})
    for (const Limbs& v : table) expect_naf(v, w);

  std::mt19937_64 rng(test_support::test_seed());
  for (int i = 0; i < 300; ++i) {
    const int w = 4 + i % 6;
    expect_naf({rng(), 0, 0, 0}, w);
    // Short values too: the upper chunks of a split scalar.
    expect_naf({rng() >> (i % 64), 0, 0, 0}, w);
    expect_naf({rng(), rng(), i % 2 == 0 ? rng() : 0, 0}, w);
  }
}

}  // namespace
