// A per-thread cryptographically secure generator: the ChaCha20 keystream
// under a key that is replaced after every output (fast key erasure), so that
// a captured state reveals nothing already handed out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "util/secret.h"

namespace crypto::random {

class ThreadRng {
 public:
  // Seeded from os_fill (a failure there is a fatal stop).
  ThreadRng();
  // Copies would hand out the same stream twice.
  ThreadRng(const ThreadRng&) = delete;
  ThreadRng& operator=(const ThreadRng&) = delete;

  // Fills `out` with fresh bytes. Re-keys after each call and reseeds from
  // os_fill after every 64 KiB of output. Never fails short of a fatal stop
  // in os_fill.
  void fill(std::span<std::uint8_t> out);

  static constexpr std::size_t kReseedInterval = 64 * 1024;

 private:
  void reseed();

  util::Secret<std::array<std::uint8_t, 32>> key_;  // wiped when it dies
  std::size_t since_reseed_;
};

// The calling thread's generator, created and seeded on first use.
ThreadRng& thread_rng();

}  // namespace crypto::random
