#include "util/pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// Every byte of the buffer is the caller's: both ends of each size around the
// heap/huge-page threshold and the huge page size are written and read back
// (a mapping trimmed too far faults here).
TEST(PageBuffer, EveryElementIsUsableAndAligned) {
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  for (std::size_t bytes :
       {std::size_t{24}, util::kMinHugeBytes - 8, util::kMinHugeBytes, kHuge,
        kHuge + 8, 5 * kHuge / 2}) {
    util::PageBuffer<std::uint64_t> b(bytes / 8);
    ASSERT_EQ(b.size(), bytes / 8);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.data()) % 64, 0u) << bytes;
    if (bytes >= util::kMinHugeBytes) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.data()) % kHuge, 0u)
          << bytes;
    }
    std::memset(b.data(), 0xA5, bytes);
    b[0] = 1;
    b[b.size() - 1] = 2;
    EXPECT_EQ(b[0], 1u);
    EXPECT_EQ(b[b.size() / 2], 0xA5A5A5A5A5A5A5A5u);
    EXPECT_EQ(b[b.size() - 1], 2u);
  }
}

TEST(PageBuffer, MovesHandOverTheMemoryOnce) {
  util::PageBuffer<std::uint64_t> a(util::kMinHugeBytes / 8);
  std::uint64_t* p = a.data();
  p[7] = 42;
  util::PageBuffer<std::uint64_t> b(std::move(a));
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(a.size(), 0u);
  EXPECT_EQ(b.data(), p);
  EXPECT_EQ(b[7], 42u);
  util::PageBuffer<std::uint64_t> c(16);
  c = std::move(b);  // c's own heap memory is released, b's taken over
  EXPECT_EQ(c.data(), p);
  EXPECT_EQ(b.data(), nullptr);
  c = util::PageBuffer<std::uint64_t>();
  EXPECT_EQ(c.data(), nullptr);
}

}  // namespace
