// SPDX-License-Identifier: MIT
// SHA-256 (FIPS 180-4): on the processor's SHA extensions where it has them
// (sha256_ni.cpp: the compression function in SHA-NI instructions, several
// times faster than libsodium's portable code), else computed by libsodium.
// The same digests either way.
#pragma once

#include <sodium/crypto_hash_sha256.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace crypto::hash {

// The SHA-256 digest of `data`. Constant-time in the content of `data` (only
// its length shows).
std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data);

// Incremental SHA-256. Never fails; constant-time in the content hashed. The
// state is wiped when the hasher dies. The implementation is chosen when the
// hasher is made.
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

  // The state of the SHA-extension path: the chaining value, the bytes
  // hashed so far and the partial block.
  struct Blocks {
    std::uint32_t h[8];
    std::uint64_t bytes;
    std::uint8_t partial[64];
  };

 private:
  bool extensions_;
  union {
    crypto_hash_sha256_state sodium_;
    Blocks blocks_;
  };
};

namespace detail {

// True when SHA-256 runs on the SHA extensions (the processor has them and
// the portable path is not forced).
bool sha256_on_extensions();

// The compression function on SHA-NI, over `count` whole 64-byte blocks.
// Needs the SHA extensions with SSSE3 and SSE4.1; defined on x86-64 only.
void sha256_blocks_ni(std::uint32_t (&h)[8], const std::uint8_t* blocks,
                      std::size_t count);

}  // namespace detail

}  // namespace crypto::hash
