// SPDX-License-Identifier: MIT
// Hexadecimal text for bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace util {

// Lowercase, two digits per byte, no separators. Constant-time in the byte
// values (no table indexed by them), so it may print secrets.
std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace util
