// getrandom(2) for this test binary only: the system's, or, between
// replayed_stream::start and replayed_stream::stop, a replayable stream from a
// seed, so that generation draws the same randomness twice. The library
// reaches the operating system only through getrandom, and a definition in
// the executable takes the place of the C library's.
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>

#include "crypto/dleq/replayed_stream/replayed_stream.h"

namespace {

std::mutex stream_mutex;
bool stream_on = false;
std::uint64_t stream_state = 0;

// splitmix64: a plain, reproducible byte stream (not for secrets).
std::uint64_t next_word() {
  std::uint64_t z = (stream_state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

}  // namespace

namespace replayed_stream {

void start(std::uint64_t seed) {
  const std::lock_guard lock(stream_mutex);
  stream_on = true;
  stream_state = seed;
}

void stop() {
  const std::lock_guard lock(stream_mutex);
  stream_on = false;
}

}  // namespace replayed_stream

extern "C" ssize_t getrandom(void* buf, size_t n, unsigned int flags) {
  {
    const std::lock_guard lock(stream_mutex);
    if (stream_on) {
      auto* out = static_cast<unsigned char*>(buf);
      for (size_t i = 0; i < n; i += 8) {
        const std::uint64_t w = next_word();
        for (size_t j = 0; j < 8 && i + j < n; ++j)
          out[i + j] = static_cast<unsigned char>(w >> (8 * j));
      }
      return static_cast<ssize_t>(n);
    }
  }
  return syscall(SYS_getrandom, buf, n, flags);
}
