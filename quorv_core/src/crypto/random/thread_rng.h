// SPDX-License-Identifier: MIT
// A per-thread cryptographically secure generator: the ChaCha20 keystream
// under a key that is replaced after every output (fast key erasure), so that
// a captured state reveals nothing already handed out.
//
// Each thread's state lives on a page of its own that a forked child sees
// zeroed (MADV_WIPEONFORK), so a child reseeds from the operating system
// before its first draw, however it was forked (fork, a raw clone or
// syscall(SYS_fork), which skip pthread_atfork). Where the kernel refuses
// that advice, the state remembers the process id it was seeded in and
// reseeds when it differs. Two processes therefore never hand out the same
// bytes.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace crypto::random {

class ThreadRng {
 public:
  ThreadRng(const ThreadRng&) = delete;
  ThreadRng& operator=(const ThreadRng&) = delete;

  // Fills `out` with fresh bytes. Re-keys after each call; (re)seeds from
  // os_fill before the first draw of a thread or of a forked process and
  // after every 64 KiB of output. Never fails short of a fatal stop in
  // os_fill.
  void fill(std::span<std::uint8_t> out);

  static constexpr std::size_t kReseedInterval = 64 * 1024;

 private:
  friend ThreadRng& thread_rng();
  friend struct ThreadRngStorage;
  ThreadRng() = default;
  void reseed();

  // All zero means "not seeded": a page wiped by a fork reads as that.
  std::array<std::uint8_t, 32> key_{};
  std::size_t since_reseed_ = 0;
  std::uint32_t seeded_ = 0;
  // Set when the state was made; never wiped where they are set, since only
  // a page with MADV_WIPEONFORK is wiped.
  std::uint32_t check_pid_ = 0;  // the kernel refused MADV_WIPEONFORK
  std::uint32_t on_heap_ = 0;    // no page could be mapped
  pid_t pid_ = 0;                // where seeded, when check_pid_
};

// The calling thread's generator, created on first use. Its state is wiped
// and released when the thread ends and, for the thread that ends the
// program, by an atexit handler; the thread_local that finds it is a plain
// pointer, so no thread-exit destructor is registered (glibc would allocate
// for one, and end the process itself when that fails). If no page can be
// mapped the state is taken from operator new (whose failure is the
// caller's, as for any allocation).
ThreadRng& thread_rng();

}  // namespace crypto::random
