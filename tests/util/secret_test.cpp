// SPDX-License-Identifier: MIT
#include "util/secret.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace {

using Bytes = std::array<std::uint8_t, 48>;
using util::Secret;

// Checked at compile time: if either type became copyable, this file would stop building, since a
// copy would leave a second set of bytes to wipe.
static_assert(!std::is_copy_constructible_v<Secret<Bytes>>);
static_assert(!std::is_copy_assignable_v<Secret<Bytes>>);
static_assert(!std::is_copy_constructible_v<util::SecretBuffer<Bytes>>);

// Byte i is 0xA5 ^ i, so the values run from 0xA5 at index 0 to 0x8A at index 47. A zero would
// need i = 165, so no byte is zero and one left unwiped shows up.
Bytes pattern() {
  Bytes b;
  for (std::size_t i = 0; i < b.size(); ++i)
    b[i] = static_cast<std::uint8_t>(0xA5 ^ i);
  return b;
}

// Returns true when n is 0.
bool all_zero(const std::uint8_t* p, std::size_t n) {
  return std::all_of(p, p + n, [](std::uint8_t v) { return v == 0; });
}

TEST(Secret, StartsZeroAndHoldsItsValue) {
  const Secret<Bytes> empty;
  EXPECT_EQ(*empty, Bytes{});
  const Secret<Bytes> s(pattern());
  EXPECT_EQ(*s, pattern());
}

TEST(Secret, DestructionOverwritesTheStorage) {
  // The object is built inside this array, which outlives it, so the bytes can still be read after
  // the destructor has run. Placement new needs the alignment.
  alignas(Secret<Bytes>) std::uint8_t storage[sizeof(Secret<Bytes>)];
  auto* s = new (storage) Secret<Bytes>(pattern());
  // Without this check, the final one could pass on storage that never held the pattern.
  ASSERT_FALSE(all_zero(storage, sizeof storage));
  s->~Secret<Bytes>();
  EXPECT_TRUE(all_zero(storage, sizeof storage));
}

TEST(Secret, MovesCarryTheValueAndWipeTheSource) {
  Secret<Bytes> a(pattern());
  Secret<Bytes> b(std::move(a));
  EXPECT_EQ(*b, pattern());
  EXPECT_EQ(*a, Bytes{});  // NOLINT(bugprone-use-after-move): the contract

  Secret<Bytes> c;
  // Covers move assignment, which is separate from the move construction above; b holds the
  // pattern by now.
  c = std::move(b);
  EXPECT_EQ(*c, pattern());
  EXPECT_EQ(*b, Bytes{});  // NOLINT(bugprone-use-after-move)
}

TEST(Secret, WipeClearsNow) {
  Secret<Bytes> s(pattern());
  s.wipe();
  EXPECT_EQ(*s, Bytes{});
  (*s)[3] = 7;  // still usable afterwards
  EXPECT_EQ((*s)[3], 7);
}

TEST(SecretBuffer, StartsZeroHoldsItsValuesAndWipes) {
  util::SecretBuffer<Bytes> buf(5);
  ASSERT_EQ(buf.size(), 5u);
  // Reads the elements as raw bytes, 5 * 48 = 240 of them.
  EXPECT_TRUE(all_zero(reinterpret_cast<const std::uint8_t*>(buf.data()),
                       5 * sizeof(Bytes)));
  // Fills every element, so the check after wipe() fails if only some are cleared.
  for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = pattern();
  EXPECT_EQ(buf.span()[4], pattern());
  buf.wipe();
  EXPECT_TRUE(all_zero(reinterpret_cast<const std::uint8_t*>(buf.data()),
                       5 * sizeof(Bytes)));
}

}  // namespace
