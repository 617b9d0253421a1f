// SPDX-License-Identifier: MIT
// 64-bit word arithmetic for the tests' reference integers, built from
// 32 x 32 -> 64-bit products: it runs where the compiler has no 128-bit type
// (the 32-bit targets) and shares no code with the arithmetic under test.
#pragma once

#include <cstdint>

namespace test_support {

// a·b + c + d (which cannot overflow 128 bits) as low and high words.
struct Words2 {
  std::uint64_t lo, hi;
};
inline Words2 mul_add(std::uint64_t a, std::uint64_t b, std::uint64_t c = 0,
                      std::uint64_t d = 0) {
  constexpr std::uint64_t kLow32 = 0xFFFFFFFFu;
  const std::uint64_t a0 = a & kLow32, a1 = a >> 32, b0 = b & kLow32,
                      b1 = b >> 32;
  const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0,
                      p11 = a1 * b1;
  const std::uint64_t mid = (p00 >> 32) + (p01 & kLow32) + (p10 & kLow32);
  Words2 r{(p00 & kLow32) | (mid << 32),
           p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32)};
  r.lo += c;
  r.hi += static_cast<std::uint64_t>(r.lo < c);
  r.lo += d;
  r.hi += static_cast<std::uint64_t>(r.lo < d);
  return r;
}

// a + b + carry; carry (0 or 1) becomes the carry out.
inline std::uint64_t add_carry(std::uint64_t a, std::uint64_t b,
                               std::uint64_t& carry) {
  const std::uint64_t s = a + b, t = s + carry;
  carry = static_cast<std::uint64_t>(s < a) + static_cast<std::uint64_t>(t < s);
  return t;
}

// a - b - borrow; borrow (0 or 1) becomes the borrow out.
inline std::uint64_t sub_borrow(std::uint64_t a, std::uint64_t b,
                                std::uint64_t& borrow) {
  const std::uint64_t d = a - b, t = d - borrow;
  borrow = static_cast<std::uint64_t>(a < b) +
           static_cast<std::uint64_t>(d < borrow);
  return t;
}

}  // namespace test_support
