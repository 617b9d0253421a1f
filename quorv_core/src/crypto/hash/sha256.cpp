// SHA-256 (sha256.h) on libsodium's incremental interface.
#include "crypto/hash/sha256.h"

#include <sodium/utils.h>

namespace crypto::hash {

// Hands SHA-256 to libsodium, either in one call or through a state that is initialised, fed and
// finished.
std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 32> out;
  crypto_hash_sha256(out.data(), data.data(), data.size());
  return out;
}

Sha256::Sha256() { crypto_hash_sha256_init(&state_); }

Sha256::~Sha256() { sodium_memzero(&state_, sizeof state_); }

Sha256& Sha256::update(std::span<const std::uint8_t> data) {
  crypto_hash_sha256_update(&state_, data.data(), data.size());
  return *this;
}

std::array<std::uint8_t, 32> Sha256::finalize() {
  std::array<std::uint8_t, 32> out;
  crypto_hash_sha256_final(&state_, out.data());
  // The final call ends the use of the state, so it must be initialised again before another
  // update.
  crypto_hash_sha256_init(&state_);
  return out;
}

}  // namespace crypto::hash
