// SPDX-License-Identifier: MIT
// A 256-bit unsigned integer, just wide enough to form the bit weights 2^i of
// the commitments and write them in either group's byte order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "diagnostics/fatal.h"

namespace crypto::dleq {

class U256 {
 public:
  constexpr U256() = default;  // zero

  // 2^i. Requires i < 256; a larger i is a fatal stop.
  static U256 pow2(unsigned i) {
    diagnostics::expect(i < 256, "U256::pow2 exponent out of range");
    U256 v;
    v.limbs_[i / 64] = std::uint64_t{1} << (i % 64);
    return v;
  }

  std::array<std::uint8_t, 32> to_le_bytes() const {
    std::array<std::uint8_t, 32> out;
    for (std::size_t i = 0; i < 32; ++i)
      out[i] = static_cast<std::uint8_t>(limbs_[i / 8] >> (8 * (i % 8)));
    return out;
  }

  std::array<std::uint8_t, 32> to_be_bytes() const {
    std::array<std::uint8_t, 32> out;
    for (std::size_t i = 0; i < 32; ++i)
      out[31 - i] = static_cast<std::uint8_t>(limbs_[i / 8] >> (8 * (i % 8)));
    return out;
  }

  friend bool operator==(const U256&, const U256&) = default;

 private:
  std::array<std::uint64_t, 4> limbs_{};  // least significant limb first
};

}  // namespace crypto::dleq
