// SPDX-License-Identifier: MIT
// Keccak-256 as submitted to the SHA-3 competition: Keccak-f[1600], rate 136
// bytes, the original padding (domain byte 0x01, final bit 0x80) and a 32-byte
// output. It is NOT SHA3-256, which pads with 0x06.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace crypto::hash {

// The Keccak-256 digest of `data`. Constant-time in the content of `data`.
std::array<std::uint8_t, 32> keccak256(std::span<const std::uint8_t> data);

// Incremental Keccak-256. Never fails; constant-time in the content hashed.
// The state is wiped when the hasher dies.
class Keccak256 {
 public:
  static constexpr std::size_t kRate = 136;

  Keccak256();
  ~Keccak256();
  Keccak256(const Keccak256& other) = default;
  Keccak256& operator=(const Keccak256& other) = default;

  Keccak256& update(std::span<const std::uint8_t> data);
  // The digest of everything fed in since construction or the last
  // finalize(); the hasher then starts afresh on an empty message.
  std::array<std::uint8_t, 32> finalize();

 private:
  std::array<std::uint64_t, 25> lanes_;
  std::size_t position_;  // bytes absorbed into the current block, < kRate
};

}  // namespace crypto::hash
