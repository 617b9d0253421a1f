// SPDX-License-Identifier: MIT
// util::to_hex (hex.h).
#include "util/hex.h"

namespace util {
namespace {

// '0'..'9' for 0..9 and 'a'..'f' for 10..15 without a branch or a lookup:
// (9 - v) >> 8 is all ones exactly when v > 9.
char hex_digit(unsigned v) {
  const unsigned above_nine = ((9u - v) >> 8) & 1u;
  return static_cast<char>('0' + v + above_nine * ('a' - '0' - 10));
}

}  // namespace

std::string to_hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(2 * bytes.size());
  for (std::uint8_t b : bytes) {
    const unsigned v = b;
    out += hex_digit(v >> 4);
    out += hex_digit(v & 15u);
  }
  return out;
}

}  // namespace util
