// SPDX-License-Identifier: MIT
// Scalars mod l (scalar.h): reduction, canonical decoding, arithmetic.
#include "crypto/ed25519/scalar.h"

#include <sodium.h>

#include <cstring>

#include "util/ct.h"
#include "util/secret.h"

namespace crypto::ed25519 {

namespace {

// l, little-endian.
constexpr std::array<std::uint8_t, 32> kOrder = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
    0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

}  // namespace

Scalar::Scalar() = default;
Scalar::Scalar(const Scalar& other) = default;
Scalar& Scalar::operator=(const Scalar& other) = default;
Scalar Scalar::zero() { return Scalar(); }

Scalar Scalar::one() {
  Scalar s;
  s.bytes_[0] = 1;
  return s;
}

Scalar Scalar::from_bytes_mod_order(std::span<const std::uint8_t, 32> le) {
  // Only the low half is copied in, so the upper 32 bytes must be zero for the 512-bit value to
  // equal le.
  util::Secret<std::array<std::uint8_t, 64>> wide;
  std::memcpy(wide->data(), le.data(), 32);
  return from_bytes_mod_order_wide(*wide);
}

Scalar Scalar::from_bytes_mod_order_wide(std::span<const std::uint8_t, 64> le) {
  Scalar s;
  crypto_core_ed25519_scalar_reduce(s.bytes_.data(), le.data());
  return s;
}

std::optional<Scalar> Scalar::from_canonical_bytes(
    std::span<const std::uint8_t, 32> le) {
  // The borrow of le - l, computed over all 32 bytes: 1 exactly when le < l.
  std::uint32_t borrow = 0;
  // The difference lies in [-256, 255] and wraps to 32 bits, so bit 31 is set exactly when it is
  // negative. For le = l - 1 the first byte gives 0xec - 0xed = -1, a borrow that each later equal
  // byte passes on, so it ends at 1. For le = l every difference is 0 and the value is refused.
  // The loop has no early exit, which would reveal where the bytes differ.
  for (std::size_t i = 0; i < 32; ++i)
    borrow = (std::uint32_t{le[i]} - kOrder[i] - borrow) >> 31;
  if (borrow == 0) return std::nullopt;  // the verdict is public
  Scalar s;
  std::memcpy(s.bytes_.data(), le.data(), 32);
  return s;
}

// libsodium reduces the sum mod l, which keeps the class invariant s < l without a further step
// here.
Scalar operator+(const Scalar& a, const Scalar& b) {
  Scalar r;
  crypto_core_ed25519_scalar_add(r.bytes_.data(), a.bytes_.data(),
                                 b.bytes_.data());
  return r;
}

Scalar operator-(const Scalar& a, const Scalar& b) {
  Scalar r;
  crypto_core_ed25519_scalar_sub(r.bytes_.data(), a.bytes_.data(),
                                 b.bytes_.data());
  return r;
}

Scalar operator*(const Scalar& a, const Scalar& b) {
  Scalar r;
  crypto_core_ed25519_scalar_mul(r.bytes_.data(), a.bytes_.data(),
                                 b.bytes_.data());
  return r;
}

Scalar Scalar::operator-() const {
  Scalar r;
  crypto_core_ed25519_scalar_negate(r.bytes_.data(), bytes_.data());
  return r;
}

// Each residue has one canonical encoding, so comparing bytes compares values.
bool operator==(const Scalar& a, const Scalar& b) {
  return util::ct::eq_bytes(a.bytes_.data(), b.bytes_.data(), 32) == 1;
}

bool Scalar::is_zero() const { return sodium_is_zero(bytes_.data(), 32) == 1; }

Scalar Scalar::select(const Scalar& a, const Scalar& b, std::uint8_t choice) {
  const auto m = static_cast<std::uint8_t>(util::ct::mask(choice));
  Scalar r;
  // With m = 0xff the xor turns a into b, with m = 0 it leaves a: for a = 0x0f and b = 0x35, 0x0f
  // ^ 0x3a = 0x35.
  for (std::size_t i = 0; i < 32; ++i)
    r.bytes_[i] = static_cast<std::uint8_t>(a.bytes_[i] ^
                                            (m & (a.bytes_[i] ^ b.bytes_[i])));
  return r;
}

}  // namespace crypto::ed25519
