// SPDX-License-Identifier: MIT
// The libsecp256k1 contexts of context.h: fatal callbacks, memory from
// operator new, and the randomisation of the signing context.
#include "crypto/secp256k1/context.h"

#include <secp256k1_preallocated.h>

#include <array>
#include <atomic>
#include <new>
#include <string>

#include "crypto/random/os.h"
#include "diagnostics/fatal.h"
#include "util/secret.h"

namespace crypto::secp256k1::detail {
namespace {

// A misuse of libsecp256k1 is a bug of ours: stop rather than continue with
// whatever the call returned.
void illegal_argument(const char* message, void*) {
  diagnostics::panic(std::string("libsecp256k1: illegal argument: ") + message);
}

void internal_error(const char* message, void*) {
  diagnostics::panic(std::string("libsecp256k1: internal error: ") + message);
}

// The context's memory comes from operator new, so that a failed allocation
// ends like every other one of the programs (libsecp256k1's own allocator
// would abort with its own message).
secp256k1_context* create() {
  constexpr unsigned int kFlags = SECP256K1_CONTEXT_NONE;
  void* memory = ::operator new(secp256k1_context_preallocated_size(kFlags));
  secp256k1_context* ctx =
      secp256k1_context_preallocated_create(memory, kFlags);
  diagnostics::expect(ctx != nullptr, "libsecp256k1: no context");
  secp256k1_context_set_illegal_callback(ctx, illegal_argument, nullptr);
  secp256k1_context_set_error_callback(ctx, internal_error, nullptr);
  return ctx;
}

secp256k1_context* create_randomized() {
  secp256k1_context* ctx = create();
  util::Secret<std::array<std::uint8_t, 32>> seed;
  crypto::random::os_fill(*seed);
  const int randomized = secp256k1_context_randomize(ctx, seed->data());
  seed.wipe();
  diagnostics::expect(randomized == 1,
                      "libsecp256k1: context randomisation failed");
  return ctx;
}

// Each context is made on first use and published without a lock: a thread
// that finds none makes one and offers it, and a context that loses the race
// is destroyed. No thread waits for another, so a fork during another
// thread's first use never leaves the child waiting (a function-local static
// would hold a guard that no thread of the child releases).
const secp256k1_context* publish(std::atomic<secp256k1_context*>& slot,
                                 secp256k1_context* (*make)()) {
  if (secp256k1_context* ready = slot.load(std::memory_order_acquire))
    return ready;
  secp256k1_context* made = make();
  secp256k1_context* expected = nullptr;
  if (slot.compare_exchange_strong(expected, made, std::memory_order_acq_rel,
                                   std::memory_order_acquire)) {
    return made;
  }
  secp256k1_context_preallocated_destroy(made);
  ::operator delete(made);
  return expected;
}

constinit std::atomic<secp256k1_context*> plain{nullptr};
constinit std::atomic<secp256k1_context*> signing{nullptr};

}  // namespace

const secp256k1_context* context() { return publish(plain, create); }

const secp256k1_context* signing_context() {
  return publish(signing, create_randomized);
}

}  // namespace crypto::secp256k1::detail
