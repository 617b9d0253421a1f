// SPDX-License-Identifier: MIT
// Arithmetic in GF(p), p = 2^255 - 19, radix 2^51: an element is five 64-bit
// limbs v[0..4] with value sum v[i] * 2^(51 i) (mod p).
//
// Limb bounds are carried in the types, so that a missing carry fails to
// compile instead of overflowing a product:
//   Fe       "tight": every limb < 2^52. Results of *, -, square, carry().
//   FeLoose  every limb < 2^54. The sum of two tight elements (limbs < 2^53),
//            or a tight element. It can be multiplied, squared, subtracted or
//            carried, but not added to again.
// Products take limbs below 2^54 (so 19 * a[i] * b[j] summed five times fits
// 128 bits and the top carry times 19 fits 64 bits).
//
// Every operation here is constant-time: no branch and no memory index
// depends on the value of an element.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "util/ct.h"
#include "util/inline.h"
#include "util/int128.h"

namespace crypto::ed25519 {

namespace detail {
using util::u128;
inline constexpr std::uint64_t kLow51 = (std::uint64_t{1} << 51) - 1;
}  // namespace detail

class FeLoose;

// A tight field element (limbs < 2^52). The value may lie in [p, 2^255 + ...);
// only to_bytes() reduces fully.
class Fe {
 public:
  constexpr Fe() = default;  // zero

  // Limbs as given; the caller guarantees each is below 2^52.
  static constexpr Fe from_limbs(std::uint64_t l0, std::uint64_t l1,
                                 std::uint64_t l2, std::uint64_t l3,
                                 std::uint64_t l4) {
    Fe r;
    r.v_ = {l0, l1, l2, l3, l4};
    return r;
  }
  static constexpr Fe zero() { return Fe(); }
  static constexpr Fe one() { return from_limbs(1, 0, 0, 0, 0); }

  // The low 255 bits of `bytes`, little-endian; bit 255 is ignored. Values
  // from p to 2^255 - 1 are accepted (they stand for value - p).
  static Fe from_bytes(std::span<const std::uint8_t, 32> bytes);

  // The canonical little-endian encoding of the value mod p (below p).
  std::array<std::uint8_t, 32> to_bytes() const;

  // 1 when the canonical value is odd ("negative" in RFC 8032 terms).
  std::uint8_t is_negative() const;
  // 1 when the value is 0 mod p.
  std::uint8_t is_zero() const;

  // self^(p-2), the inverse for a non-zero value; zero maps to zero.
  Fe invert() const;
  // self^((p-5)/8), the core of the square-root computation.
  Fe pow_p58() const;

  // choice ? -self : self.
  Fe conditional_negate(std::uint8_t choice) const;
  // choice ? b : a.
  static Fe select(const Fe& a, const Fe& b, std::uint8_t choice);

  constexpr const std::array<std::uint64_t, 5>& limbs() const { return v_; }

 private:
  std::array<std::uint64_t, 5> v_{};
};

// A loose field element (limbs < 2^54); see the top of this file.
class FeLoose {
 public:
  constexpr FeLoose() = default;  // zero
  // Every tight element is a loose one.
  constexpr FeLoose(const Fe& f) : v_(f.limbs()) {}  // NOLINT: implicit

  // Limbs as given; the caller guarantees each is below 2^54.
  static constexpr FeLoose from_limbs(std::uint64_t l0, std::uint64_t l1,
                                      std::uint64_t l2, std::uint64_t l3,
                                      std::uint64_t l4) {
    FeLoose r;
    r.v_ = {l0, l1, l2, l3, l4};
    return r;
  }

  // The same value with tight limbs.
  Fe carry() const;

  // choice ? b : a.
  static FeLoose select(const FeLoose& a, const FeLoose& b,
                        std::uint8_t choice);
  // Exchanges a and b when choice == 1.
  static void swap(FeLoose& a, FeLoose& b, std::uint8_t choice);

  constexpr const std::array<std::uint64_t, 5>& limbs() const { return v_; }

 private:
  std::array<std::uint64_t, 5> v_{};
};

// a + b without a carry: limbs < 2^53.
FeLoose operator+(const Fe& a, const Fe& b);
// a - b, computed as a + 16p - b and carried.
Fe operator-(const FeLoose& a, const FeLoose& b);
Fe operator-(const FeLoose& a);
Fe operator*(const FeLoose& a, const FeLoose& b);
Fe square(const FeLoose& a);
// 2 * a^2.
FeLoose square2(const FeLoose& a);
// a^(2^k) for k >= 1.
Fe pow2k(const FeLoose& a, unsigned k);
// 1 when a == b mod p, else 0.
std::uint8_t ct_eq(const Fe& a, const Fe& b);
// Replaces every element by its inverse with one field inversion
// (Montgomery's trick). Every element must be non-zero. Constant-time.
void invert_all(std::span<Fe> values);

// The square root of u/v, as in RFC 9496 SQRT_RATIO_M1: returns {1, r} with
// r^2 = u/v when u/v is a square (r = 0 when u = 0), else {0, r} with
// r^2 = sqrt(-1) * u/v (or r = 0 when v = 0). r is always non-negative (even).
struct SqrtRatio {
  std::uint8_t was_square;
  Fe root;
};
SqrtRatio sqrt_ratio_i(const Fe& u, const Fe& v);

// The curve constant d = -121665/121666, 2d, and sqrt(-1) (the even root).
inline constexpr Fe kEdwardsD =
    Fe::from_limbs(929955233495203, 466365720129213, 1662059464998953,
                   2033849074728123, 1442794654840575);
inline constexpr Fe kEdwardsD2 =
    Fe::from_limbs(1859910466990425, 932731440258426, 1072319116312658,
                   1815898335770999, 633789495995903);
inline constexpr Fe kSqrtM1 =
    Fe::from_limbs(1718705420411056, 234908883556509, 2233514472574048,
                   2117202627021982, 765476049583133);

// ---- inline definitions: the hot operations ------------------------------

namespace detail {

// Limbs below 2^64 to tight limbs (< 2^51 + 2^18), same value mod p. The five
// carries are independent, which keeps the chain short.
QUORV_ALWAYS_INLINE Fe weak_reduce(std::uint64_t l0, std::uint64_t l1,
                                   std::uint64_t l2, std::uint64_t l3,
                                   std::uint64_t l4) {
  const std::uint64_t c0 = l0 >> 51, c1 = l1 >> 51, c2 = l2 >> 51,
                      c3 = l3 >> 51, c4 = l4 >> 51;
  return Fe::from_limbs((l0 & kLow51) + c4 * 19, (l1 & kLow51) + c0,
                        (l2 & kLow51) + c1, (l3 & kLow51) + c2,
                        (l4 & kLow51) + c3);
}

// Carries the five 128-bit column sums of a product to tight limbs. With
// inputs below 2^54, c4 < 2^110.4, so (c4 >> 51) * 19 < 2^63.6 fits.
QUORV_ALWAYS_INLINE Fe carry_wide(u128 c0, u128 c1, u128 c2, u128 c3, u128 c4) {
  c1 += static_cast<std::uint64_t>(c0 >> 51);
  std::uint64_t r0 = static_cast<std::uint64_t>(c0) & kLow51;
  c2 += static_cast<std::uint64_t>(c1 >> 51);
  const std::uint64_t r1 = static_cast<std::uint64_t>(c1) & kLow51;
  c3 += static_cast<std::uint64_t>(c2 >> 51);
  const std::uint64_t r2 = static_cast<std::uint64_t>(c2) & kLow51;
  c4 += static_cast<std::uint64_t>(c3 >> 51);
  const std::uint64_t r3 = static_cast<std::uint64_t>(c3) & kLow51;
  const std::uint64_t top = static_cast<std::uint64_t>(c4 >> 51);
  const std::uint64_t r4 = static_cast<std::uint64_t>(c4) & kLow51;
  r0 += top * 19;
  return Fe::from_limbs(r0 & kLow51, r1 + (r0 >> 51), r2, r3, r4);
}

QUORV_ALWAYS_INLINE u128 mul64(std::uint64_t a, std::uint64_t b) {
  return u128{a} * b;
}

}  // namespace detail

QUORV_ALWAYS_INLINE Fe FeLoose::carry() const {
  return detail::weak_reduce(v_[0], v_[1], v_[2], v_[3], v_[4]);
}

QUORV_ALWAYS_INLINE FeLoose operator+(const Fe& a, const Fe& b) {
  const auto& x = a.limbs();
  const auto& y = b.limbs();
  return FeLoose::from_limbs(x[0] + y[0], x[1] + y[1], x[2] + y[2], x[3] + y[3],
                             x[4] + y[4]);
}

QUORV_ALWAYS_INLINE Fe operator-(const FeLoose& a, const FeLoose& b) {
  // 16p limb by limb; every limb of b (< 2^54) is below it.
  constexpr std::uint64_t k16p0 = 36028797018963664;  // 16 * (2^51 - 19)
  constexpr std::uint64_t k16p = 36028797018963952;   // 16 * (2^51 - 1)
  const auto& x = a.limbs();
  const auto& y = b.limbs();
  return detail::weak_reduce(x[0] + k16p0 - y[0], x[1] + k16p - y[1],
                             x[2] + k16p - y[2], x[3] + k16p - y[3],
                             x[4] + k16p - y[4]);
}

QUORV_ALWAYS_INLINE Fe operator-(const FeLoose& a) {
  return FeLoose(Fe::zero()) - a;
}

QUORV_ALWAYS_INLINE Fe operator*(const FeLoose& fa, const FeLoose& fb) {
  using detail::mul64;
  const auto& a = fa.limbs();
  const auto& b = fb.limbs();
  // 2^255 = 19 (mod p) folds the high columns back with a factor 19.
  const std::uint64_t b1 = b[1] * 19, b2 = b[2] * 19, b3 = b[3] * 19,
                      b4 = b[4] * 19;
  const detail::u128 c0 = mul64(a[0], b[0]) + mul64(a[4], b1) +
                          mul64(a[3], b2) + mul64(a[2], b3) + mul64(a[1], b4);
  const detail::u128 c1 = mul64(a[1], b[0]) + mul64(a[0], b[1]) +
                          mul64(a[4], b2) + mul64(a[3], b3) + mul64(a[2], b4);
  const detail::u128 c2 = mul64(a[2], b[0]) + mul64(a[1], b[1]) +
                          mul64(a[0], b[2]) + mul64(a[4], b3) + mul64(a[3], b4);
  const detail::u128 c3 = mul64(a[3], b[0]) + mul64(a[2], b[1]) +
                          mul64(a[1], b[2]) + mul64(a[0], b[3]) +
                          mul64(a[4], b4);
  const detail::u128 c4 = mul64(a[4], b[0]) + mul64(a[3], b[1]) +
                          mul64(a[2], b[2]) + mul64(a[1], b[3]) +
                          mul64(a[0], b[4]);
  return detail::carry_wide(c0, c1, c2, c3, c4);
}

QUORV_ALWAYS_INLINE Fe square(const FeLoose& fa) {
  using detail::mul64;
  const auto& a = fa.limbs();
  const std::uint64_t a3_19 = a[3] * 19, a4_19 = a[4] * 19;
  const std::uint64_t d0 = 2 * a[0], d1 = 2 * a[1], d2 = 2 * a[2];
  const detail::u128 c0 =
      mul64(a[0], a[0]) + mul64(d1, a4_19) + mul64(d2, a3_19);
  const detail::u128 c1 =
      mul64(a[3], a3_19) + mul64(d0, a[1]) + mul64(d2, a4_19);
  const detail::u128 c2 =
      mul64(a[1], a[1]) + mul64(d0, a[2]) + mul64(2 * a[4], a3_19);
  const detail::u128 c3 =
      mul64(a[4], a4_19) + mul64(d0, a[3]) + mul64(d1, a[2]);
  const detail::u128 c4 = mul64(a[2], a[2]) + mul64(d0, a[4]) + mul64(d1, a[3]);
  return detail::carry_wide(c0, c1, c2, c3, c4);
}

QUORV_ALWAYS_INLINE FeLoose square2(const FeLoose& a) {
  const Fe s = square(a);
  return s + s;
}

inline Fe pow2k(const FeLoose& a, unsigned k) {
  Fe r = square(a);
  for (unsigned i = 1; i < k; ++i) r = square(r);
  return r;
}

inline Fe Fe::select(const Fe& a, const Fe& b, std::uint8_t choice) {
  const std::uint64_t m = util::ct::mask(choice);
  Fe r;
  for (std::size_t i = 0; i < 5; ++i)
    r.v_[i] = a.v_[i] ^ (m & (a.v_[i] ^ b.v_[i]));
  return r;
}

inline FeLoose FeLoose::select(const FeLoose& a, const FeLoose& b,
                               std::uint8_t choice) {
  const std::uint64_t m = util::ct::mask(choice);
  FeLoose r;
  for (std::size_t i = 0; i < 5; ++i)
    r.v_[i] = a.v_[i] ^ (m & (a.v_[i] ^ b.v_[i]));
  return r;
}

inline void FeLoose::swap(FeLoose& a, FeLoose& b, std::uint8_t choice) {
  const std::uint64_t m = util::ct::mask(choice);
  for (std::size_t i = 0; i < 5; ++i) {
    const std::uint64_t t = m & (a.v_[i] ^ b.v_[i]);
    a.v_[i] ^= t;
    b.v_[i] ^= t;
  }
}

inline Fe Fe::conditional_negate(std::uint8_t choice) const {
  return select(*this, -*this, choice);
}

}  // namespace crypto::ed25519
