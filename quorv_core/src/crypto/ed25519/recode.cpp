// SPDX-License-Identifier: MIT
// The signed-digit recodings of recode.h: radix 16 and the width-w NAF.
#include "crypto/ed25519/recode.h"

namespace crypto::ed25519::detail {

util::Secret<std::array<std::int8_t, 64>> radix16(const Scalar& s) {
  const auto& b = s.to_bytes();
  util::Secret<std::array<std::int8_t, 64>> digits;
  std::array<std::int8_t, 64>& e = *digits;
  for (std::size_t i = 0; i < 32; ++i) {
    e[2 * i] = static_cast<std::int8_t>(b[i] & 15);
    e[2 * i + 1] = static_cast<std::int8_t>(b[i] >> 4);
  }
  // Move each digit from [0, 16) into [-8, 8) with a carry into the next; the
  // top digit absorbs the last carry and stays <= 8 since s < 2^253.
  int carry = 0;
  for (std::size_t i = 0; i < 63; ++i) {
    const int d = e[i] + carry;
    carry = (d + 8) >> 4;
    e[i] = static_cast<std::int8_t>(d - carry * 16);
  }
  e[63] = static_cast<std::int8_t>(e[63] + carry);
  return digits;
}

std::array<std::int8_t, 32> radix256(const Scalar& s) {
  const auto& b = s.to_bytes();
  std::array<std::int8_t, 32> e;
  // As radix16: a byte plus the carry is in [0, 256]; from 128 on it becomes
  // negative with a carry. The top byte is below 16 since s < 2^253.
  int carry = 0;
  for (std::size_t i = 0; i < 31; ++i) {
    const int d = b[i] + carry;
    carry = (d + 128) >> 8;
    e[i] = static_cast<std::int8_t>(d - carry * 256);
  }
  e[31] = static_cast<std::int8_t>(b[31] + carry);
  return e;
}

std::array<std::int8_t, 256> wnaf_vartime(const Scalar& s, unsigned w) {
  const auto& b = s.to_bytes();
  std::uint64_t x[5] = {};
  for (std::size_t i = 0; i < 32; ++i)
    x[i / 8] |= std::uint64_t{b[i]} << (8 * (i % 8));

  std::array<std::int8_t, 256> naf{};
  const std::uint64_t width = std::uint64_t{1} << w;
  const std::uint64_t window_mask = width - 1;
  std::size_t pos = 0;
  std::uint64_t carry = 0;  // the remaining value is (s >> pos) + carry
  while (pos < 256) {
    const std::size_t idx = pos / 64, bit = pos % 64;
    const std::uint64_t bits =
        bit == 0 ? x[idx] : (x[idx] >> bit) | (x[idx + 1] << (64 - bit));
    const std::uint64_t t = bits + carry;
    if ((t & 1) == 0) {
      // Skip the run of zero digits at once. Past it the carry is what it
      // was: the skipped low bits of s plus the carry were 0 or 2^run.
      pos += t == 0 ? 64 : static_cast<std::size_t>(__builtin_ctzll(t));
      continue;
    }
    const std::uint64_t window = t & window_mask;
    if (window < width / 2) {
      carry = 0;
      naf[pos] = static_cast<std::int8_t>(window);
    } else {
      carry = 1;
      naf[pos] = static_cast<std::int8_t>(static_cast<std::int64_t>(window) -
                                          static_cast<std::int64_t>(width));
    }
    pos += w;
  }
  return naf;
}

}  // namespace crypto::ed25519::detail
