// SPDX-License-Identifier: MIT
// The fixed random stream of support/fixed_getrandom.cpp, for the test
// binaries that link it (every getrandom(2) call of the process reads it).
#pragma once

#include <cstdint>

namespace test_support {

// From now on getrandom returns the stream of `seed`, from its start.
void restart_fixed_stream(std::uint64_t seed);

}  // namespace test_support
