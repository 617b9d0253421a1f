// SPDX-License-Identifier: MIT
// proofsmith's secret draw.
#pragma once

#include <cstdint>
#include <span>

namespace proofsmith {

// Fills x with a secret below 2^252: 32 bytes from the operating system (a
// forked process never repeats its parent's draw), the top four bits
// cleared. Zero (probability 2^-252) is left to generation, which stops.
void draw_secret(std::span<std::uint8_t, 32> x);

}  // namespace proofsmith
