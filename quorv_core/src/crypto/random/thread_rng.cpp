// The per-thread ChaCha20 generator of thread_rng.h, with fast key erasure.
#include "crypto/random/thread_rng.h"

#include <sodium/core.h>
#include <sodium/crypto_stream_chacha20.h>

#include <algorithm>
#include <cstring>

#include "crypto/random/os.h"
#include "diagnostics/fatal.h"
#include "util/ct_check.h"

namespace crypto::random {
namespace {

// Every key serves one call only, so a fixed nonce never repeats a
// (key, nonce) pair.
constexpr std::array<std::uint8_t, crypto_stream_chacha20_NONCEBYTES> kNonce{};

}  // namespace

ThreadRng::ThreadRng() : since_reseed_(0) {
  // Picks libsodium's fastest ChaCha20 code; idempotent and thread-safe.
  diagnostics::expect(sodium_init() >= 0, "libsodium failed to initialise");
  os_fill(*key_);
}

void ThreadRng::reseed() {
  // XOR rather than replace: the new key is at least as unpredictable as
  // either part.
  util::Secret<std::array<std::uint8_t, 32>> fresh;
  os_fill(*fresh);
  for (std::size_t i = 0; i < key_->size(); ++i) (*key_)[i] ^= (*fresh)[i];
  since_reseed_ = 0;
}

void ThreadRng::fill(std::span<std::uint8_t> out) {
  const std::span<std::uint8_t> all = out;
  while (!out.empty()) {
    if (since_reseed_ >= kReseedInterval) reseed();
    const std::size_t n = std::min(out.size(), kReseedInterval - since_reseed_);
    // Block 0 of the keystream becomes the next key; the output starts at
    // block 1, so the two never overlap.
    util::Secret<std::array<std::uint8_t, 32>> next_key;
    crypto_stream_chacha20(next_key->data(), next_key->size(), kNonce.data(),
                           key_->data());
    std::memset(out.data(), 0, n);
    crypto_stream_chacha20_xor_ic(out.data(), out.data(), n, kNonce.data(), 1,
                                  key_->data());
    key_ = std::move(next_key);  // the old key is overwritten, next_key wiped
    since_reseed_ += n;
    out = out.subspan(n);
  }
  // Every random draw is secret in the constant-time harness.
  util::ct_classify(all.data(), all.size());
}

ThreadRng& thread_rng() {
  thread_local ThreadRng rng;
  return rng;
}

}  // namespace crypto::random
