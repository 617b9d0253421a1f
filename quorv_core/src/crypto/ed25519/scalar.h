// SPDX-License-Identifier: MIT
// Integers modulo l = 2^252 + 27742317777372353535851937790883648493, the
// prime order of the edwards25519 base point.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "util/secret.h"

namespace crypto::ed25519 {

// A canonical scalar, 0 <= s < l, held as 32 bytes little-endian. Every
// operation is constant-time. The bytes are wiped when the value dies, copies
// included.
class Scalar {
 public:
  Scalar();  // zero
  Scalar(const Scalar& other);
  Scalar& operator=(const Scalar& other);
  ~Scalar() { util::wipe_bytes(bytes_.data(), sizeof bytes_); }

  static Scalar zero();
  static Scalar one();

  // The 256-bit little-endian integer reduced mod l; accepts any bytes.
  static Scalar from_bytes_mod_order(std::span<const std::uint8_t, 32> le);
  // The 512-bit little-endian integer reduced mod l; accepts any bytes.
  static Scalar from_bytes_mod_order_wide(std::span<const std::uint8_t, 64> le);
  // The bytes as they are; nullopt when they encode a value >= l. The
  // comparison with l is constant-time; only the verdict is revealed.
  [[nodiscard]] static std::optional<Scalar> from_canonical_bytes(
      std::span<const std::uint8_t, 32> le);

  // The canonical little-endian encoding (below l).
  const std::array<std::uint8_t, 32>& to_bytes() const { return bytes_; }

  friend Scalar operator+(const Scalar& a, const Scalar& b);
  friend Scalar operator-(const Scalar& a, const Scalar& b);
  friend Scalar operator*(const Scalar& a, const Scalar& b);
  Scalar operator-() const;

  // Constant-time comparison of the canonical values.
  friend bool operator==(const Scalar& a, const Scalar& b);
  bool is_zero() const;

  // choice must be 0 or 1; returns choice ? b : a without branching.
  static Scalar select(const Scalar& a, const Scalar& b, std::uint8_t choice);

 private:
  std::array<std::uint8_t, 32> bytes_{};
};

}  // namespace crypto::ed25519
