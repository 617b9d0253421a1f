// SPDX-License-Identifier: MIT
// The operating system's random source.
#pragma once

#include <cstdint>
#include <span>

namespace crypto::random {

// Fills `out` from getrandom(2), retrying short reads and EINTR. Any other
// failure is a fatal stop with the message
// "Error: getrandom failed: <strerror text> (os error N)".
void os_fill(std::span<std::uint8_t> out);

}  // namespace crypto::random
