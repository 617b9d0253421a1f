// SPDX-License-Identifier: MIT
#include "crypto/hash/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "crypto/hash/kat_file.h"
#include "support/vectors.h"

namespace {

using crypto::hash::Sha256;
using crypto::hash::sha256;
using test_support::to_hex;

// Checks SHA-256 against known-answer files, first in one call and then through updates of fixed
// sizes. It goes on to reuse a hasher after finalize, and ends with a long chain in which each
// digest feeds later ones.
TEST(Sha256Test, ShortAndLongMessageKnownAnswers) {
  const struct {
    const char* file;
    std::size_t count;
  } files[] = {{"SHA256ShortMsg.rsp", 65}, {"SHA256LongMsg.rsp", 64}};
  for (const auto& [file, count] : files) {
    const auto cases = hash_test::read_kat(file);
    ASSERT_EQ(cases.size(), count) << file;
    for (const auto& c : cases) {
      EXPECT_EQ(to_hex(sha256(c.message)), to_hex(c.digest))
          << file << " Len = " << c.length_bits;
    }
  }
}

// Chunk sizes around the 64-byte block, so that updates start and end both
// on and off block boundaries.
TEST(Sha256Test, IncrementalUpdatesMatchOneShot) {
  const auto cases = hash_test::read_kat("SHA256LongMsg.rsp");
  for (std::size_t chunk : {1u, 3u, 63u, 64u, 65u, 200u}) {
    for (const auto& c : cases) {
      Sha256 h;
      std::span<const std::uint8_t> rest(c.message);
      while (!rest.empty()) {
        // The last piece is cut to what is left: 163 bytes in chunks of 64 go in as 64, 64 and 35.
        const std::size_t n = std::min(chunk, rest.size());
        h.update(rest.first(n));
        rest = rest.subspan(n);
      }
      ASSERT_EQ(to_hex(h.finalize()), to_hex(c.digest))
          << "chunk " << chunk << " Len = " << c.length_bits;
    }
  }
}

TEST(Sha256Test, FinalizeStartsAnEmptyMessage) {
  Sha256 h;
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  h.update(abc).finalize();
  EXPECT_EQ(to_hex(h.finalize()), to_hex(sha256({})));
  EXPECT_EQ(to_hex(h.update(abc).finalize()), to_hex(sha256(abc)));
}

// The Monte Carlo test of SHAVS section 6.4: each checkpoint is the last of
// 1000 chained hashes of the three previous digests.
TEST(Sha256Test, MonteCarloCheckpoints) {
  const auto fields = test_support::read_key_values("SHA256Monte.rsp");
  ASSERT_FALSE(fields.empty());
  ASSERT_EQ(fields[0].first, "Seed");
  auto seed = test_support::from_hex(fields[0].second);
  std::size_t checkpoints = 0;
  // Field 0 is the seed, so the COUNT and MD pairs start at 1; 100 pairs make 201 fields.
  for (std::size_t i = 1; i + 1 < fields.size(); i += 2) {
    ASSERT_EQ(fields[i].first, "COUNT");
    ASSERT_EQ(fields[i + 1].first, "MD");
    std::array<std::array<std::uint8_t, 32>, 3> md;
    // The seed has to be 32 bytes long, because md starts uninitialized and a shorter one would
    // leave its tail unset.
    std::copy(seed.begin(), seed.end(), md[0].begin());
    md[1] = md[2] = md[0];
    for (int j = 3; j < 1003; ++j) {
      const auto next =
          Sha256().update(md[0]).update(md[1]).update(md[2]).finalize();
      // The shift runs from oldest to newest, after next has read all three; in reverse order,
      // next would overwrite every slot.
      md[0] = md[1];
      md[1] = md[2];
      md[2] = next;
    }
    // The last digest seeds the next checkpoint, so one wrong round also spoils the checkpoints
    // after it.
    seed.assign(md[2].begin(), md[2].end());
    EXPECT_EQ(to_hex(seed), fields[i + 1].second)
        << "COUNT = " << fields[i].second;
    ++checkpoints;
  }
  // Catches a file that ends early, which the loop alone would accept.
  EXPECT_EQ(checkpoints, 100u);
}

}  // namespace
