// SPDX-License-Identifier: MIT
// A per-thread cryptographically secure generator: the ChaCha20 keystream
// under a key that is replaced after every output (fast key erasure), so that
// a captured state reveals nothing already handed out.
//
// No two processes may hand out the same bytes, however one was forked from
// the other (fork, a raw clone or syscall(SYS_fork), which skip
// pthread_atfork; a child in a new pid namespace, or one that gets a dead
// process's id back), on every kernel and under emulators. So nothing here
// trusts the process id, the fork handlers or the page wipe alone: each
// state is paired with a counter on a page mapped shared, which every fork
// shares rather than copies. Each draw claims the next count with a
// compare-and-swap; after a fork only the first process to draw can claim it,
// and any other finds the count moved, so it reseeds from the operating
// system (and takes a counter page of its own) before it draws. The state's
// own page is also wiped in a child where the kernel does that
// (MADV_WIPEONFORK), so a child does not even hold its parent's key. Where no
// page can be mapped no state is kept at all: every draw comes from the
// operating system (os_fill).
#pragma once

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
  // after every 64 KiB of output. Without a state of its own (see above)
  // every call is os_fill itself. Never fails short of a fatal stop in
  // os_fill.
  void fill(std::span<std::uint8_t> out);

  static constexpr std::size_t kReseedInterval = 64 * 1024;

 private:
  friend ThreadRng& thread_rng();
  friend struct ThreadRngStorage;
  struct Direct {};
  constexpr ThreadRng() = default;
  constexpr explicit ThreadRng(Direct) : direct_(1) {}
  void reseed();

  // Takes the next count of the shared counter: false when another process
  // took it since this state's last draw (or there is no counter yet).
  bool claim();

  // All zero means "not seeded": a page wiped by a fork reads as that.
  std::array<std::uint8_t, 32> key_{};
  std::size_t since_reseed_ = 0;
  std::uint32_t seeded_ = 0;
  // Set for the one shared value that keeps no state (every draw from the
  // operating system); never wiped, since that value is on no wiped page.
  std::uint32_t direct_ = 0;
  // The counter on a page that forks share, and the count this state last
  // claimed on it.
  std::uint64_t* counter_ = nullptr;
  std::uint64_t claimed_ = 0;
};

// The calling thread's generator, created on first use. Its state is wiped
// and released when the thread ends and, for the thread that ends the
// program, by an atexit handler; the thread_local that finds it is a plain
// pointer, so no thread-exit destructor is registered (glibc would allocate
// for one, and end the process itself when that fails). Nothing on the way
// waits for another thread, so a fork while another thread is here leaves
// the child nothing to wait for.
ThreadRng& thread_rng();

}  // namespace crypto::random
