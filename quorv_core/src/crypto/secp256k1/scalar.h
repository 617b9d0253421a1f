// SPDX-License-Identifier: MIT
// Integers modulo n, the order of the secp256k1 group, and (for this layer's
// multipliers) the endomorphism split of a public scalar.
//
// Our own implementation (4x64 or 8x32 bits): libsecp256k1's public API has no
// scalar arithmetic that admits zero. Every operation here is constant-time (no
// branch or memory index depends on a value) unless its comment says
// otherwise, and every value is wiped when it dies.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "util/limbs.h"
#include "util/secret.h"

// In the limb size's inline namespace (util/limbs.h): the arithmetic behind
// these types is that of the limb size.
namespace crypto::secp256k1 {
inline namespace QUORV_LIMB_NAMESPACE {

// 0 <= k < n.
class Scalar {
 public:
  Scalar();  // zero
  ~Scalar() { util::wipe_bytes(d_.data(), sizeof d_); }
  Scalar(const Scalar&) = default;
  Scalar& operator=(const Scalar&) = default;

  static Scalar zero();
  static Scalar one();
  // The 256-bit big-endian integer reduced mod n. Never fails.
  static Scalar from_bytes_reduced(std::span<const std::uint8_t, 32> be);
  // The 256-bit big-endian integer, or nullopt if it is >= n. Only the
  // outcome (in range or not) shows in the timing.
  static std::optional<Scalar> from_bytes_checked(
      std::span<const std::uint8_t, 32> be);
  // The 256-bit integer of four 64-bit limbs (least significant first)
  // reduced mod n. Never fails.
  static Scalar from_limbs_reduced(const std::array<std::uint64_t, 4>& limbs);
  // Canonical 32-byte big-endian form.
  std::array<std::uint8_t, 32> to_bytes() const;
  // The value as four 64-bit limbs, least significant first.
  const std::array<std::uint64_t, 4>& limbs() const { return d_; }

  friend Scalar operator+(const Scalar& a, const Scalar& b);
  friend Scalar operator-(const Scalar& a, const Scalar& b);
  friend Scalar operator*(const Scalar& a, const Scalar& b);
  Scalar operator-() const;
  // Constant-time comparison; the result itself is of course visible.
  friend bool operator==(const Scalar& a, const Scalar& b);
  bool is_zero() const;
  // choice ? b : a, for choice 0 or 1 (any non-zero counts as 1).
  static Scalar select(const Scalar& a, const Scalar& b, std::uint8_t choice);

 private:
  std::array<std::uint64_t, 4> d_;  // least significant limb first, < n
};

// 1 <= k < n: a valid secret key, ECDSA r or s.
class NonZeroScalar {
 public:
  // nullopt if `s` is zero; only zero-ness shows in the timing.
  static std::optional<NonZeroScalar> from(const Scalar& s);
  const Scalar& scalar() const { return s_; }
  std::array<std::uint8_t, 32> to_bytes() const { return s_.to_bytes(); }
  // choice ? b : a, constant-time.
  static NonZeroScalar select(const NonZeroScalar& a, const NonZeroScalar& b,
                              std::uint8_t choice);
  // Constant-time.
  friend bool operator==(const NonZeroScalar& a, const NonZeroScalar& b) {
    return a.s_ == b.s_;
  }

 private:
  explicit NonZeroScalar(const Scalar& s) : s_(s) {}

  Scalar s_;
};

}  // namespace QUORV_LIMB_NAMESPACE

namespace detail {
inline namespace QUORV_LIMB_NAMESPACE {

using Limbs = std::array<std::uint64_t, 4>;  // least significant first

// A signed integer given by its magnitude, for the split scalars.
struct SignedLimbs {
  Limbs magnitude;
  bool negative;
};

// round(a·b / 2^384) for 256-bit a and b: the top 128 bits of the product
// plus its bit 383 (the upper two limbs are zero).
Limbs mul_shift_384(const Limbs& a, const Limbs& b);

// k = k1 + k2·λ (mod n) with |k1|, |k2| about 2^128 at most, λ the cube root
// of unity of group.h's β. Variable-time (public scalars only).
void split_lambda_vartime(const Scalar& k, SignedLimbs& k1, SignedLimbs& k2);

}  // namespace QUORV_LIMB_NAMESPACE
}  // namespace detail

}  // namespace crypto::secp256k1
