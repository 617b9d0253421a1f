// SHA-256 (FIPS 180-4), computed by libsodium.
#pragma once

#include <sodium/crypto_hash_sha256.h>

#include <array>
#include <cstdint>
#include <span>

namespace crypto::hash {

// The SHA-256 digest of `data`. Constant-time in the content of `data` (only
// its length shows).
std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data);

// Incremental SHA-256. Never fails; constant-time in the content hashed. The
// state is wiped when the hasher dies.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256& other) = default;
  Sha256& operator=(const Sha256& other) = default;

  Sha256& update(std::span<const std::uint8_t> data);
  // The digest of everything fed in since construction or the last
  // finalize(); the hasher then starts afresh on an empty message.
  std::array<std::uint8_t, 32> finalize();

 private:
  crypto_hash_sha256_state state_;
};

}  // namespace crypto::hash
