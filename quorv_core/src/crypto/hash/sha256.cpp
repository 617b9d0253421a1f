// SPDX-License-Identifier: MIT
// SHA-256 (sha256.h): the padding and buffering around the SHA-NI blocks of
// sha256_ni.cpp, or libsodium's incremental interface.
#include "crypto/hash/sha256.h"

#include <sodium/utils.h>

#include <algorithm>
#include <cstring>

#include "util/cpu.h"
#include "util/secret.h"

namespace crypto::hash {

// The SHA extensions are x86-64's: elsewhere the block path below is not
// compiled and libsodium's is the only one.
#if defined(__x86_64__)
#define QUORV_SHA_EXTENSIONS 1
#else
#define QUORV_SHA_EXTENSIONS 0
#endif

namespace detail {

// Computes SHA-256 by one of two routes, the block code here or libsodium, chosen at run time by
// this test. A Sha256 stores the answer in extensions_ at construction, since it tells which union
// member is in use for the hasher's whole life. On the block route blocks_init() comes first, then
// any number of blocks_update() calls, then one blocks_final(), after which the state must be
// initialised again.
bool sha256_on_extensions() {
  return QUORV_SHA_EXTENSIONS && util::cpu::has_sha_extensions() &&
         !util::cpu::portable_forced();
}

}  // namespace detail

#if QUORV_SHA_EXTENSIONS
namespace {

constexpr std::uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372,
                                       0xa54ff53a, 0x510e527f, 0x9b05688c,
                                       0x1f83d9ab, 0x5be0cd19};

void blocks_init(Sha256::Blocks& s) {
  std::copy(std::begin(kInitial), std::end(kInitial), s.h);
  s.bytes = 0;
}

// The partial block holds bytes % 64 bytes between calls. With 60 held, 200 more split into 4 that
// fill it, three whole blocks hashed straight from the input, and 4 kept.
void blocks_update(Sha256::Blocks& s, const std::uint8_t* p, std::size_t n) {
  // Must be read before the count grows, or it would give the fill after this input.
  std::size_t held = s.bytes % 64;
  s.bytes += n;
  if (held != 0) {
    const std::size_t take = std::min(n, 64 - held);
    std::memcpy(s.partial + held, p, take);
    p += take;
    n -= take;
    held += take;
    if (held < 64) return;
    detail::sha256_blocks_ni(s.h, s.partial, 1);
  }
  if (n >= 64) {
    detail::sha256_blocks_ni(s.h, p, n / 64);
    p += n / 64 * 64;
    n %= 64;
  }
  if (n != 0) std::memcpy(s.partial, p, n);
}

// The last 8 bytes of the final block hold the length in bits, so the 0x80 byte must end by offset
// 56. With 55 bytes held one block suffices; with 56 the padding spills into a second.
void blocks_final(Sha256::Blocks& s, std::uint8_t* out) {
  const std::uint64_t bits = s.bytes * 8;
  std::size_t held = s.bytes % 64;
  s.partial[held++] = 0x80;
  if (held > 56) {
    std::memset(s.partial + held, 0, 64 - held);
    detail::sha256_blocks_ni(s.h, s.partial, 1);
    held = 0;
  }
  std::memset(s.partial + held, 0, 56 - held);
  // Big-endian: a 3-byte message is 24 bits, so the last byte is 0x18.
  for (int i = 0; i < 8; ++i)
    s.partial[56 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  detail::sha256_blocks_ni(s.h, s.partial, 1);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 4; ++j)
      out[4 * i + j] = static_cast<std::uint8_t>(s.h[i] >> (24 - 8 * j));
}

}  // namespace
#endif

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 32> out;
#if QUORV_SHA_EXTENSIONS
  if (detail::sha256_on_extensions()) {
    Sha256::Blocks s;
    blocks_init(s);
    blocks_update(s, data.data(), data.size());
    blocks_final(s, out.data());
    // The local state still holds message bytes and the chaining value.
    util::wipe_bytes(&s, sizeof s);
    return out;
  }
#endif
  crypto_hash_sha256(out.data(), data.data(), data.size());
  return out;
}

Sha256::Sha256() : extensions_(detail::sha256_on_extensions()) {
#if QUORV_SHA_EXTENSIONS
  if (extensions_) {
    blocks_init(blocks_);
    return;
  }
#endif
  crypto_hash_sha256_init(&sodium_);
}

Sha256::~Sha256() {
  if (extensions_)
    util::wipe_bytes(&blocks_, sizeof blocks_);
  else
    sodium_memzero(&sodium_, sizeof sodium_);
}

Sha256& Sha256::update(std::span<const std::uint8_t> data) {
#if QUORV_SHA_EXTENSIONS
  if (extensions_) {
    blocks_update(blocks_, data.data(), data.size());
    return *this;
  }
#endif
  crypto_hash_sha256_update(&sodium_, data.data(), data.size());
  return *this;
}

std::array<std::uint8_t, 32> Sha256::finalize() {
  std::array<std::uint8_t, 32> out;
#if QUORV_SHA_EXTENSIONS
  if (extensions_) {
    blocks_final(blocks_, out.data());
    // blocks_final() leaves the chaining value and count of the finished message, so both are
    // reset for the next.
    blocks_init(blocks_);
    return out;
  }
#endif
  crypto_hash_sha256_final(&sodium_, out.data());
  crypto_hash_sha256_init(&sodium_);
  return out;
}

}  // namespace crypto::hash
