// SPDX-License-Identifier: MIT
#include "crypto/hash/keccak256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>

#include "crypto/hash/kat_file.h"
#include "support/vectors.h"

namespace {

using crypto::hash::Keccak256;
using crypto::hash::keccak256;
using test_support::to_hex;

// Checks Keccak-256 against known-answer files, in one call and through split updates, then the
// reuse of a hasher after finalize and a streamed 1 GiB message. Most tests decode the expected
// digest and encode it again, so letter case drops out. The streamed test compares with the file's
// text as it stands, which is why it needs upper-case hex.
std::string upper_hex(std::span<const std::uint8_t> bytes) {
  std::string s = to_hex(bytes);
  std::transform(s.begin(), s.end(), s.begin(),
                 [](char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

TEST(Keccak256Test, EmptyStringUsesTheOriginalPadding) {
  // SHA3-256("") would be a7ffc6f8...; the 0x01 padding gives this value.
  EXPECT_EQ(to_hex(keccak256({})),
            "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
}

TEST(Keccak256Test, ShortAndLongMessageKnownAnswers) {
  const struct {
    const char* file;
    std::size_t count;
  } files[] = {{"ShortMsgKAT_256.txt", 256}, {"LongMsgKAT_256.txt", 65}};
  for (const auto& [file, count] : files) {
    const auto cases = hash_test::read_kat(file);
    // read_kat skips lengths that are not whole bytes, and an empty list would pass the loop below
    // without checking anything, so the number of cases is pinned first.
    ASSERT_EQ(cases.size(), count) << file;
    for (const auto& c : cases) {
      EXPECT_EQ(to_hex(keccak256(c.message)), to_hex(c.digest))
          << file << " Len = " << c.length_bits;
    }
  }
}

// Updates that start, end and straddle the 136-byte rate boundary, in fixed
// sizes and in random splits, must all give the one-shot digest.
TEST(Keccak256Test, IncrementalUpdatesAcrossTheRate) {
  auto cases = hash_test::read_kat("LongMsgKAT_256.txt");
  const auto short_cases = hash_test::read_kat("ShortMsgKAT_256.txt");
  cases.insert(cases.end(), short_cases.begin(), short_cases.end());
  std::mt19937_64 rng(test_support::test_seed());
  // With 135, the first update leaves the block one byte short and the second spills 134 bytes
  // into the next; 272 covers two whole blocks at once.
  for (std::size_t chunk : {0u, 1u, 7u, 8u, 135u, 136u, 137u, 272u}) {
    for (const auto& c : cases) {
      Keccak256 h;
      std::span<const std::uint8_t> rest(c.message);
      while (!rest.empty()) {
        // The random split may draw 0, which also exercises an empty update in the middle of a
        // message.
        const std::size_t n = chunk != 0
                                  ? std::min(chunk, rest.size())
                                  : std::uniform_int_distribution<std::size_t>(
                                        0, rest.size())(rng);
        h.update(rest.first(n));
        rest = rest.subspan(n);
      }
      ASSERT_EQ(to_hex(h.finalize()), to_hex(c.digest))
          << "chunk " << chunk << " (0 = random) Len = " << c.length_bits;
    }
  }
}

TEST(Keccak256Test, FinalizeStartsAnEmptyMessage) {
  Keccak256 h;
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  h.update(abc).finalize();
  // This finalize must reset the hasher too, since the next line hashes abc with the same object.
  EXPECT_EQ(to_hex(h.finalize()), to_hex(keccak256({})));
  EXPECT_EQ(to_hex(h.update(abc).finalize()), to_hex(keccak256(abc)));
}

// 1 GiB of input: the only case whose length exceeds 32 bits.
TEST(Keccak256Test, ExtremelyLongMessage) {
  const auto fields =
      test_support::read_key_values("ExtremelyLongMsgKAT_256.txt");
  ASSERT_EQ(fields.size(), 3u);
  ASSERT_EQ(fields[0].first, "Repeat");
  ASSERT_EQ(fields[1].first, "Text");
  const std::size_t repeat = std::stoul(fields[0].second);
  const std::string& text = fields[1].second;
  // The 64 characters are hashed as they stand, not decoded. 1024 copies make 65536 bytes, which
  // is 481 blocks of 136 and 120 bytes over, so successive updates start at shifting offsets.
  ASSERT_EQ(text.size(), 64u);
  // Whole blocks of the repeated text per update keep the call count low.
  std::vector<std::uint8_t> block;
  for (int i = 0; i < 1024; ++i)
    block.insert(block.end(), text.begin(), text.end());
  // The division in the loop below would silently drop a remainder and hash too short a message.
  ASSERT_EQ(repeat % 1024, 0u);
  Keccak256 h;
  for (std::size_t i = 0; i < repeat / 1024; ++i) h.update(block);
  EXPECT_EQ(upper_hex(h.finalize()), fields[2].second);
}

}  // namespace
