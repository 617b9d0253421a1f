// SPDX-License-Identifier: MIT
// The per-thread ChaCha20 generator of thread_rng.h, with fast key erasure,
// paired with a counter that forks share, or no state at all where no page
// can be had.
#include "crypto/random/thread_rng.h"

#include <pthread.h>
#include <sodium/crypto_stream_chacha20.h>
#include <sodium/utils.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "crypto/random/os.h"
#include "diagnostics/fatal.h"
#include "util/ct_check.h"
#include "util/secret.h"

namespace crypto::random {
namespace {

// Every key serves one call only, so a fixed nonce never repeats a
// (key, nonce) pair.
constexpr std::array<std::uint8_t, crypto_stream_chacha20_NONCEBYTES> kNonce{};

std::size_t page_size() {
  const long page = ::sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

}  // namespace

// Where the threads' states are made and released. libsodium is not
// initialised here: its sodium_init takes a lock on every call, which a fork
// could copy held; the ChaCha20 calls work without it (on libsodium's portable
// code, as fast as any other for the 96 bytes of a draw).
struct ThreadRngStorage {
  static_assert(std::is_trivially_destructible_v<ThreadRng>);

  // The calling thread's state; trivially destructible, so glibc registers
  // nothing (and allocates nothing) for it at the thread's end.
  static inline thread_local constinit ThreadRng* current = nullptr;

  // The one value without a state, shared by every thread that has no page
  // of its own: each draw goes to the operating system.
  static inline constinit ThreadRng direct{ThreadRng::Direct{}};

  static ThreadRng* make() {
    void* page = ::mmap(nullptr, page_size(), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return &direct;
    // Both best effort: the shared counter notices every fork without them.
    // A child then reads a zero state (and keeps none of its parent's key),
    // and core files leave it out (the programs make none anyway).
    (void)::madvise(page, page_size(), MADV_WIPEONFORK);
    (void)::madvise(page, page_size(), MADV_DONTDUMP);
    return new (page) ThreadRng;
  }

  static void release(ThreadRng* rng) {
    if (rng == &direct) return;
    if (rng->counter_ != nullptr) ::munmap(rng->counter_, page_size());
    sodium_memzero(rng, sizeof *rng);
    ::munmap(rng, page_size());
  }

  // The key that releases a thread's state at its end and the atexit
  // handler for the last thread: registered by the first thread that gets
  // here, while the others go on without waiting (a thread that finds the
  // registration under way makes its state without the key, and that state
  // is then not wiped at its thread's end). pthread_key_create allocates
  // nothing, and a key or an atexit entry that cannot be had only costs the
  // wiping at the end.
  static inline constinit std::atomic<int> registration{0};  // 0, 1 busy, 2
  static inline constinit std::atomic<bool> have_key{false};
  static inline pthread_key_t key{};

  static void at_thread_end(void* state) {
    if (current == state) current = nullptr;
    release(static_cast<ThreadRng*>(state));
  }

  static void at_program_end() {
    const bool keyed = have_key.load(std::memory_order_acquire);
    if (ThreadRng* rng = std::exchange(current, nullptr)) {
      if (keyed) (void)::pthread_setspecific(key, nullptr);
      release(rng);
    }
    // For a library unloaded by dlclose (when atexit handlers of a shared
    // object run): no thread may later call a destructor that is gone.
    if (keyed) {
      have_key.store(false, std::memory_order_release);
      ::pthread_key_delete(key);
    }
  }

  static void register_once() {
    int expected = 0;
    if (!registration.compare_exchange_strong(expected, 1,
                                              std::memory_order_acq_rel))
      return;
    if (::pthread_key_create(&key, at_thread_end) == 0)
      have_key.store(true, std::memory_order_release);
    (void)std::atexit(at_program_end);
    registration.store(2, std::memory_order_release);
  }

  static ThreadRng& get() {
    if (current != nullptr) return *current;
    register_once();
    ThreadRng* rng = make();
    if (rng != &direct && have_key.load(std::memory_order_acquire))
      (void)::pthread_setspecific(key, rng);
    current = rng;
    return *rng;
  }
};

void ThreadRng::reseed() {
  // XOR rather than replace: the new key is at least as unpredictable as
  // either part. A forked child's key is either zero (a wiped page) or its
  // parent's, which the fresh bytes make its own.
  util::Secret<std::array<std::uint8_t, 32>> fresh;
  os_fill(*fresh);
  for (std::size_t i = 0; i < key_.size(); ++i) key_[i] ^= (*fresh)[i];
  since_reseed_ = 0;
  seeded_ = 1;
}

bool ThreadRng::claim() {
  if (seeded_ == 0 || counter_ == nullptr) return false;
  std::uint64_t expected = claimed_;
  // The compiler's atomic on the shared page (what std::atomic_ref does;
  // WebAssembly's libc++ 14 has no atomic_ref).
  if (!__atomic_compare_exchange_n(counter_, &expected, claimed_ + 1, false,
                                   __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
    return false;
  ++claimed_;
  return true;
}

void ThreadRng::fill(std::span<std::uint8_t> out) {
  if (direct_ != 0) {
    os_fill(out);
    return;
  }
  if (!claim()) {
    // The first draw, or another process (a fork) drew from this state
    // since the last one, or a fork wiped it: a counter of this process's
    // own and a fresh seed. The copy of the other process's counter page is
    // let go here (a wiped state has lost its address, and keeps it mapped).
    void* page = ::mmap(nullptr, page_size(), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (counter_ != nullptr) ::munmap(counter_, page_size());
    counter_ = nullptr;
    seeded_ = 0;
    if (page == MAP_FAILED) {
      // No page for now: this draw straight from the system, and another
      // try at the next.
      os_fill(out);
      return;
    }
    counter_ = static_cast<std::uint64_t*>(page);  // zero, as mapped
    claimed_ = 0;
    reseed();
    if (!claim()) diagnostics::panic("thread_rng: a new counter is taken");
  }
  const std::span<std::uint8_t> all = out;
  while (!out.empty()) {
    if (since_reseed_ >= kReseedInterval) reseed();
    const std::size_t n = std::min(out.size(), kReseedInterval - since_reseed_);
    // Block 0 of the keystream becomes the next key; the output starts at
    // block 1, so the two never overlap.
    util::Secret<std::array<std::uint8_t, 32>> next_key;
    crypto_stream_chacha20(next_key->data(), next_key->size(), kNonce.data(),
                           key_.data());
    std::memset(out.data(), 0, n);
    crypto_stream_chacha20_xor_ic(out.data(), out.data(), n, kNonce.data(), 1,
                                  key_.data());
    key_ = *next_key;  // the old key is overwritten, next_key wiped
    since_reseed_ += n;
    out = out.subspan(n);
  }
  // Every random draw is secret in the constant-time harness.
  util::ct_classify(all.data(), all.size());
}

ThreadRng& thread_rng() { return ThreadRngStorage::get(); }

}  // namespace crypto::random
