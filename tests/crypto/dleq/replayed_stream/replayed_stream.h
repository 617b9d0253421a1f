// A replayable random stream for this test binary (replayed_getrandom.cpp):
// while started, every getrandom(2) call of the process reads it.
#pragma once

#include <cstdint>

namespace replayed_stream {

// From now on getrandom returns the stream of `seed`, from its start.
void start(std::uint64_t seed);
// Back to the system's getrandom.
void stop();

}  // namespace replayed_stream
