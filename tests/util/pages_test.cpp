// SPDX-License-Identifier: MIT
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

// Pieces of an arena sized by room() fit exactly, aligned and apart; one
// more value than was asked room for is refused, not handed out past the end.
TEST(PageArena, PiecesFitTheRoomAskedForAndNoMore) {
  struct Entry {
    std::uint64_t w[12];  // 96 bytes: rounded up to 128 in the arena
  };
  for (std::size_t scale : {std::size_t{1}, std::size_t{4096}}) {
    const std::size_t a = 3 * scale, b = 5 * scale;
    util::PageArena arena(util::PageArena::room<Entry>(a) +
                          util::PageArena::room<std::uint32_t>(b));
    const std::span<Entry> first = arena.take<Entry>(a);
    const std::span<std::uint32_t> second = arena.take<std::uint32_t>(b);
    ASSERT_EQ(first.size(), a);
    ASSERT_EQ(second.size(), b);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(second.data()) % 64, 0u);
    EXPECT_GE(reinterpret_cast<const unsigned char*>(second.data()),
              reinterpret_cast<const unsigned char*>(first.data() + a));
    std::memset(first.data(), 1, a * sizeof(Entry));
    std::memset(second.data(), 2, b * sizeof(std::uint32_t));
    EXPECT_EQ(first[a - 1].w[11], 0x0101010101010101u);
    EXPECT_THROW((void)arena.take<std::uint32_t>(1), std::bad_alloc);
    EXPECT_THROW((void)arena.take<std::uint32_t>(SIZE_MAX / 2), std::bad_alloc);
  }
}

}  // namespace
