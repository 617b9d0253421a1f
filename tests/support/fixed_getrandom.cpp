// SPDX-License-Identifier: MIT
// getrandom(2) replaced, for the test binary that links this file, by a fixed
// stream (splitmix64 from a constant seed): every run of that binary draws
// the same bytes in the same order, so whatever it generates is the same on
// every run and every machine. Nothing here is random; it is linked into no
// program. restart_fixed_stream (fixed_stream.h) starts it again from a seed.
#include <sys/random.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "support/fixed_stream.h"

namespace {

std::mutex stream_lock;
std::uint64_t stream_state = 0x71756f7276ULL;

std::uint64_t next_word() {
  std::uint64_t z = (stream_state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

}  // namespace

namespace test_support {

void restart_fixed_stream(std::uint64_t seed) {
  const std::lock_guard<std::mutex> hold(stream_lock);
  stream_state = seed;
}

}  // namespace test_support

extern "C" ssize_t getrandom(void* buf, std::size_t len, unsigned int) {
  const std::lock_guard<std::mutex> hold(stream_lock);
  auto* out = static_cast<std::uint8_t*>(buf);
  for (std::size_t i = 0; i < len; i += 8) {
    const std::uint64_t w = next_word();
    for (std::size_t j = 0; j < 8 && i + j < len; ++j)
      out[i + j] = static_cast<std::uint8_t>(w >> (8 * j));
  }
  return static_cast<ssize_t>(len);
}
