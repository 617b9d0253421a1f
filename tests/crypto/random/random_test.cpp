#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <set>
#include <thread>
#include <vector>

#include "crypto/random/os.h"
#include "crypto/random/thread_rng.h"

namespace {

using crypto::random::os_fill;
using crypto::random::thread_rng;
using crypto::random::ThreadRng;

std::size_t popcount(std::span<const std::uint8_t> bytes) {
  std::size_t ones = 0;
  for (std::uint8_t b : bytes)
    ones += static_cast<std::size_t>(std::popcount(b));
  return ones;
}

// Catches stuck output (a key that is never replaced repeats a block, a
// missed chunk leaves zeros): every 32-byte block of `bytes` is distinct and
// the bit count is within 8 standard deviations of half.
void expect_random_looking(std::span<const std::uint8_t> bytes) {
  ASSERT_EQ(bytes.size() % 32, 0u);
  std::set<std::array<std::uint8_t, 32>> blocks;
  for (std::size_t i = 0; i < bytes.size(); i += 32) {
    std::array<std::uint8_t, 32> block;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(i), 32,
                block.begin());
    blocks.insert(block);
  }
  EXPECT_EQ(blocks.size(), bytes.size() / 32) << "a 32-byte block repeats";
  const double bits = 8.0 * static_cast<double>(bytes.size());
  const double deviation = static_cast<double>(popcount(bytes)) - bits / 2;
  EXPECT_LT(std::abs(deviation), 8 * std::sqrt(bits) / 2);
}

TEST(OsFillTest, FillsWholeBuffersOfAnySize) {
  // Above 256 bytes getrandom may return short reads, which must be resumed.
  std::vector<std::uint8_t> big(1 << 20);
  os_fill(big);
  expect_random_looking(big);
  os_fill({});
}

// getrandom fails with EFAULT on an unmapped page; the stop must carry the
// errno text and number.
TEST(OsFillDeathTest, FailureIsAFatalStopWithTheOsError) {
  const long page = sysconf(_SC_PAGESIZE);
  void* p = mmap(nullptr, static_cast<std::size_t>(page), PROT_NONE,
                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(p, MAP_FAILED);
  std::span<std::uint8_t> bad(static_cast<std::uint8_t*>(p), 16);
  EXPECT_EXIT(os_fill(bad), testing::ExitedWithCode(101),
              "panicked at 'Error: getrandom failed: Bad address \\(os error "
              "14\\)', quorv_core/src/crypto/random/os.cpp:");
  munmap(p, static_cast<std::size_t>(page));
}

TEST(ThreadRngTest, SmallAndLargeFillsAcrossReseeds) {
  ThreadRng rng;
  // Many small calls (each re-keys) and then one call that spans several
  // 64 KiB reseed intervals.
  std::vector<std::uint8_t> out(3 * ThreadRng::kReseedInterval);
  for (std::size_t i = 0; i < out.size(); i += 32)
    rng.fill(std::span(out).subspan(i, 32));
  expect_random_looking(out);
  std::vector<std::uint8_t> large(5 * ThreadRng::kReseedInterval + 96);
  rng.fill(large);
  expect_random_looking(large);
  // No overlap between the two runs either.
  std::vector<std::uint8_t> both(out);
  both.insert(both.end(), large.begin(), large.end());
  expect_random_looking(both);
}

TEST(ThreadRngTest, OddSizesAreFilledCompletely) {
  ThreadRng rng;
  for (std::size_t n : {1u, 31u, 33u, 63u, 64u, 65u, 1000u}) {
    // A tail left unwritten would keep the 0xAA fill; over 8 tries the
    // chance that one byte stays 0xAA by luck is 8/256 per byte, so demand
    // that the last byte changes at least once.
    bool last_changed = false;
    for (int t = 0; t < 8; ++t) {
      std::vector<std::uint8_t> buf(n, 0xAA);
      rng.fill(buf);
      last_changed |= buf.back() != 0xAA;
    }
    EXPECT_TRUE(last_changed) << n;
  }
}

TEST(ThreadRngTest, EachThreadHasItsOwnStream) {
  std::array<std::uint8_t, 64> here;
  ThreadRng* here_rng = &thread_rng();
  EXPECT_EQ(here_rng, &thread_rng());
  thread_rng().fill(here);
  std::array<std::uint8_t, 64> there;
  ThreadRng* there_rng = nullptr;
  std::thread([&] {
    there_rng = &thread_rng();
    thread_rng().fill(there);
  }).join();
  EXPECT_NE(here_rng, there_rng);
  EXPECT_NE(here, there);
}

}  // namespace
