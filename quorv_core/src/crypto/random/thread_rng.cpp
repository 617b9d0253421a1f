// SPDX-License-Identifier: MIT
// The per-thread ChaCha20 generator of thread_rng.h, with fast key erasure,
// on a page that a fork wipes.
#include "crypto/random/thread_rng.h"

#include <pthread.h>
#include <sodium/core.h>
#include <sodium/crypto_stream_chacha20.h>
#include <sodium/utils.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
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

}  // namespace

// Where the threads' states are made and released.
struct ThreadRngStorage {
  static_assert(std::is_trivially_destructible_v<ThreadRng>);

  // The calling thread's state; trivially destructible, so glibc registers
  // nothing (and allocates nothing) for it at the thread's end.
  static inline thread_local constinit ThreadRng* current = nullptr;

  static std::size_t page_size() {
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : 4096;
  }

  static ThreadRng* make() {
    // Picks libsodium's fastest ChaCha20 code; idempotent and thread-safe.
    diagnostics::expect(sodium_init() >= 0, "libsodium failed to initialise");
    void* page = ::mmap(nullptr, page_size(), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) {
      // No page: the heap, never wiped by a fork, so the process id decides.
      ThreadRng* rng = new (::operator new(sizeof(ThreadRng))) ThreadRng;
      rng->check_pid_ = 1;
      rng->on_heap_ = 1;
      return rng;
    }
    ThreadRng* rng = new (page) ThreadRng;
    // Kept out of core files, best effort (the programs make none anyway).
    (void)::madvise(page, page_size(), MADV_DONTDUMP);
    if (::madvise(page, page_size(), MADV_WIPEONFORK) != 0) rng->check_pid_ = 1;
    return rng;
  }

  static void release(ThreadRng* rng) {
    const bool on_heap = rng->on_heap_ != 0;
    sodium_memzero(rng, sizeof *rng);
    if (on_heap) {
      ::operator delete(rng);
    } else {
      ::munmap(rng, page_size());
    }
  }

  // pthread_key_create allocates nothing, and the first keys of a thread
  // take no allocation either; a key or an atexit entry that cannot be had
  // only costs the wiping at the end.
  struct Ending {
    pthread_key_t key{};
    bool have_key = false;
  };

  static void at_thread_end(void* state) {
    if (current == state) current = nullptr;
    release(static_cast<ThreadRng*>(state));
  }

  static void at_program_end() {
    Ending& e = ending();
    if (ThreadRng* rng = std::exchange(current, nullptr)) {
      if (e.have_key) (void)::pthread_setspecific(e.key, nullptr);
      release(rng);
    }
    // For a library unloaded by dlclose (when atexit handlers of a shared
    // object run): no thread may later call a destructor that is gone.
    if (e.have_key) {
      e.have_key = false;
      ::pthread_key_delete(e.key);
    }
  }

  static Ending& ending() {
    static Ending e = [] {
      Ending made;
      made.have_key = ::pthread_key_create(&made.key, at_thread_end) == 0;
      (void)std::atexit(at_program_end);
      return made;
    }();
    return e;
  }

  static ThreadRng& get() {
    if (current != nullptr) return *current;
    Ending& e = ending();
    ThreadRng* rng = make();
    if (e.have_key) (void)::pthread_setspecific(e.key, rng);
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
  if (check_pid_ != 0) pid_ = ::getpid();
}

void ThreadRng::fill(std::span<std::uint8_t> out) {
  // Before any draw: a state that a fork wiped, or that was seeded in
  // another process, is seeded again.
  if (seeded_ == 0 || (check_pid_ != 0 && pid_ != ::getpid())) reseed();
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
