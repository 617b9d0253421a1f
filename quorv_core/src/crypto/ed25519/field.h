// SPDX-License-Identifier: MIT
// Arithmetic in GF(p), p = 2^255 - 19, in one of two limb layouts
// (util/limbs.h picks one for the target):
//   64-bit limbs: radix 2^51, five limbs v[0..4] with value
//     sum v[i] * 2^(51 i) (mod p), products of 64 x 64 -> 128 bits;
//   32-bit limbs: radix 2^25.5, ten limbs of alternately 26 and 25 bits
//     (v[i] at bit 0, 26, 51, 77, 102, 128, 153, 179, 204, 230), products of
//     32 x 32 -> 64 bits (the 32-bit form of the reference Ed25519 code, with
//     unsigned limbs).
//
// Limb bounds are carried in the types, so that a missing carry fails to
// compile instead of overflowing a product:
//   Fe       "tight": results of *, -, square, carry().
//            64-bit limbs: every limb < 2^52.
//            32-bit limbs: every limb < 17/16 of its radix (0x4400000 for
//            the 26-bit limbs, 0x2200000 for the 25-bit ones).
//   FeLoose  the sum of two tight elements, or a tight element. It can be
//            multiplied, squared, subtracted or carried, but not added to
//            again.
//            64-bit limbs: every limb < 2^54 (19 * a[i] * b[j] summed five
//            times fits 128 bits, the top carry times 19 fits 64 bits).
//            32-bit limbs: every limb < 17/8 of its radix (0x8800000 and
//            0x4400000), so that 19 times a 26-bit limb and 38 times a 25-bit
//            one fit 32 bits and every column of a product fits 64.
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
#include "util/limbs.h"
#if !QUORV_LIMB32
#include "util/int128.h"
#endif

namespace crypto::ed25519 {

namespace detail {
inline namespace QUORV_LIMB_NAMESPACE {
#if QUORV_LIMB32
using Limb = std::uint32_t;
inline constexpr std::size_t kLimbCount = 10;
inline constexpr std::uint32_t kLow26 = (std::uint32_t{1} << 26) - 1;
inline constexpr std::uint32_t kLow25 = (std::uint32_t{1} << 25) - 1;
#else
using Limb = std::uint64_t;
inline constexpr std::size_t kLimbCount = 5;
using util::u128;
#endif
inline constexpr std::uint64_t kLow51 = (std::uint64_t{1} << 51) - 1;
using Limbs = std::array<Limb, kLimbCount>;

// The 32-bit layout's limbs of the value sum l[i] * 2^(51 i) (each l[i] <
// 2^52), tight: a carry to limbs below 2^51 (the top carry folds back times
// 19), then the 255 bits read as 26- and 25-bit limbs. Canonical limbs (below
// 2^51, value below p) give canonical limbs. Available to both layouts, for
// tablegen.
constexpr std::array<std::uint32_t, 10> radix25_5_from_radix51(
    std::uint64_t l0, std::uint64_t l1, std::uint64_t l2, std::uint64_t l3,
    std::uint64_t l4) {
  std::uint64_t l[5] = {l0, l1, l2, l3, l4};
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < 4; ++i) {
      l[i + 1] += l[i] >> 51;
      l[i] &= kLow51;
    }
    l[0] += 19 * (l[4] >> 51);
    l[4] &= kLow51;
  }
  std::array<std::uint32_t, 10> r{};
  int at = 0;
  for (std::size_t i = 0; i < 10; ++i) {
    const int width = i % 2 == 0 ? 26 : 25;
    const int limb = at / 51, shift = at % 51;
    std::uint64_t v = l[limb] >> shift;
    if (shift + width > 51 && limb < 4) v |= l[limb + 1] << (51 - shift);
    r[i] = static_cast<std::uint32_t>(v & ((std::uint64_t{1} << width) - 1));
    at += width;
  }
  return r;
}

// The limbs of the value sum l[i] * 2^(51 i) (each l[i] < 2^52) in this
// build's layout, tight. The constants are written once in radix 2^51.
constexpr Limbs limbs_from_radix51(std::uint64_t l0, std::uint64_t l1,
                                   std::uint64_t l2, std::uint64_t l3,
                                   std::uint64_t l4) {
#if QUORV_LIMB32
  return radix25_5_from_radix51(l0, l1, l2, l3, l4);
#else
  return {l0, l1, l2, l3, l4};
#endif
}
}  // namespace QUORV_LIMB_NAMESPACE
}  // namespace detail
inline namespace QUORV_LIMB_NAMESPACE {

class FeLoose;

// A tight field element (limbs < 2^52). The value may lie in [p, 2^255 + ...);
// only to_bytes() reduces fully.
class Fe {
 public:
  using Limb = detail::Limb;
  using Limbs = detail::Limbs;
  static constexpr std::size_t kLimbCount = detail::kLimbCount;

  constexpr Fe() = default;  // zero

  // Limbs as given; the caller guarantees the tight bound.
  static constexpr Fe from_limbs(const Limbs& l) {
    Fe r;
    r.v_ = l;
    return r;
  }
#if !QUORV_LIMB32
  static constexpr Fe from_limbs(std::uint64_t l0, std::uint64_t l1,
                                 std::uint64_t l2, std::uint64_t l3,
                                 std::uint64_t l4) {
    return from_limbs(Limbs{l0, l1, l2, l3, l4});
  }
#endif
  // The value sum l[i] * 2^(51 i), each l[i] < 2^52, in either layout.
  static constexpr Fe from_radix51(std::uint64_t l0, std::uint64_t l1,
                                   std::uint64_t l2, std::uint64_t l3,
                                   std::uint64_t l4) {
    return from_limbs(detail::limbs_from_radix51(l0, l1, l2, l3, l4));
  }
  // A small integer.
  static constexpr Fe from_u32(std::uint32_t v) {
    Limbs l{};
#if QUORV_LIMB32
    l[0] = v & detail::kLow26;
    l[1] = v >> 26;
#else
    l[0] = v;
#endif
    return from_limbs(l);
  }
  static constexpr Fe zero() { return Fe(); }
  static constexpr Fe one() { return from_u32(1); }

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

  constexpr const Limbs& limbs() const { return v_; }

 private:
  Limbs v_{};
};

// A loose field element; see the top of this file.
class FeLoose {
 public:
  using Limb = detail::Limb;
  using Limbs = detail::Limbs;

  constexpr FeLoose() = default;  // zero
  // Every tight element is a loose one.
  constexpr FeLoose(const Fe& f) : v_(f.limbs()) {}  // NOLINT: implicit

  // Limbs as given; the caller guarantees the loose bound.
  static constexpr FeLoose from_limbs(const Limbs& l) {
    FeLoose r;
    r.v_ = l;
    return r;
  }
#if !QUORV_LIMB32
  static constexpr FeLoose from_limbs(std::uint64_t l0, std::uint64_t l1,
                                      std::uint64_t l2, std::uint64_t l3,
                                      std::uint64_t l4) {
    return from_limbs(Limbs{l0, l1, l2, l3, l4});
  }
#endif

  // The same value with tight limbs.
  Fe carry() const;

  // choice ? b : a.
  static FeLoose select(const FeLoose& a, const FeLoose& b,
                        std::uint8_t choice);
  // Exchanges a and b when choice == 1.
  static void swap(FeLoose& a, FeLoose& b, std::uint8_t choice);

  constexpr const Limbs& limbs() const { return v_; }

 private:
  Limbs v_{};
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
    Fe::from_radix51(929955233495203, 466365720129213, 1662059464998953,
                     2033849074728123, 1442794654840575);
inline constexpr Fe kEdwardsD2 =
    Fe::from_radix51(1859910466990425, 932731440258426, 1072319116312658,
                     1815898335770999, 633789495995903);
inline constexpr Fe kSqrtM1 =
    Fe::from_radix51(1718705420411056, 234908883556509, 2233514472574048,
                     2117202627021982, 765476049583133);

// ---- inline definitions: the hot operations ------------------------------

#if !QUORV_LIMB32
}  // namespace QUORV_LIMB_NAMESPACE
namespace detail {
inline namespace QUORV_LIMB_NAMESPACE {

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

}  // namespace QUORV_LIMB_NAMESPACE
}  // namespace detail
inline namespace QUORV_LIMB_NAMESPACE {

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

#else  // QUORV_LIMB32

}  // namespace QUORV_LIMB_NAMESPACE
namespace detail {
inline namespace QUORV_LIMB_NAMESPACE {

// The width of limb i (26 bits for even i, 25 for odd i) and its mask.
constexpr int width(std::size_t i) { return i % 2 == 0 ? 26 : 25; }
constexpr std::uint32_t low(std::size_t i) {
  return i % 2 == 0 ? kLow26 : kLow25;
}

// Limbs below 2^32 to tight limbs, same value mod p. Each carry is at most
// 2^7, so a limb ends below its radix plus 2^7 (plus 19 * 2^7 for limb 0);
// the ten carries are independent.
QUORV_ALWAYS_INLINE Fe weak_reduce(const Limbs& l) {
  Limbs r;
#pragma GCC unroll 10
  for (std::size_t i = 0; i < kLimbCount; ++i) {
    const std::size_t below = (i + kLimbCount - 1) % kLimbCount;
    const std::uint32_t carry = l[below] >> width(below);
    r[i] = (l[i] & low(i)) + (i == 0 ? carry * 19 : carry);
  }
  return Fe::from_limbs(r);
}

// Carries the ten 64-bit column sums of a product (each below 2^62) to tight
// limbs: one pass up the limbs, the top carry folded onto limb 0 times 19
// (below 2^42), and its carry into limb 1 (below 2^16).
QUORV_ALWAYS_INLINE Fe carry_wide(std::uint64_t (&c)[kLimbCount]) {
  Limbs r;
#pragma GCC unroll 9
  for (std::size_t i = 0; i + 1 < kLimbCount; ++i) {
    c[i + 1] += c[i] >> width(i);
    r[i] = static_cast<std::uint32_t>(c[i]) & low(i);
  }
  r[9] = static_cast<std::uint32_t>(c[9]) & kLow25;
  const std::uint64_t folded = std::uint64_t{r[0]} + 19 * (c[9] >> 25);
  r[0] = static_cast<std::uint32_t>(folded) & kLow26;
  r[1] += static_cast<std::uint32_t>(folded >> 26);
  return Fe::from_limbs(r);
}

QUORV_ALWAYS_INLINE std::uint64_t mul32(std::uint32_t a, std::uint32_t b) {
  return std::uint64_t{a} * b;
}

}  // namespace QUORV_LIMB_NAMESPACE
}  // namespace detail
inline namespace QUORV_LIMB_NAMESPACE {

QUORV_ALWAYS_INLINE Fe FeLoose::carry() const {
  return detail::weak_reduce(v_);
}

QUORV_ALWAYS_INLINE FeLoose operator+(const Fe& a, const Fe& b) {
  const auto& x = a.limbs();
  const auto& y = b.limbs();
  FeLoose::Limbs r;
#pragma GCC unroll 10
  for (std::size_t i = 0; i < detail::kLimbCount; ++i) r[i] = x[i] + y[i];
  return FeLoose::from_limbs(r);
}

QUORV_ALWAYS_INLINE Fe operator-(const FeLoose& a, const FeLoose& b) {
  // 4p limb by limb; every limb of b is below it, every sum below 2^29.
  const auto& x = a.limbs();
  const auto& y = b.limbs();
  detail::Limbs r;
#pragma GCC unroll 10
  for (std::size_t i = 0; i < detail::kLimbCount; ++i) {
    const std::uint32_t four_p =
        i == 0 ? 4 * (detail::kLow26 - 18) : 4 * detail::low(i);
    r[i] = x[i] + four_p - y[i];
  }
  return detail::weak_reduce(r);
}

QUORV_ALWAYS_INLINE Fe operator-(const FeLoose& a) {
  return FeLoose(Fe::zero()) - a;
}

// Column k of a product gathers a[i] * b[j] for i + j = k, and for
// i + j = k + 10 folded back times 19 (2^255 = 19 mod p); a product of two
// 25-bit-position limbs (i and j odd) lands one bit above its column and
// counts twice. Loose inputs keep every column below 2^62.
QUORV_ALWAYS_INLINE Fe operator*(const FeLoose& fa, const FeLoose& fb) {
  using detail::kLimbCount;
  using detail::mul32;
  const auto& a = fa.limbs();
  const auto& b = fb.limbs();
  std::uint32_t a2[kLimbCount], b19[kLimbCount];
#pragma GCC unroll 10
  for (std::size_t i = 0; i < kLimbCount; ++i) {
    a2[i] = i % 2 == 1 ? 2 * a[i] : a[i];
    b19[i] = 19 * b[i];
  }
  std::uint64_t c[kLimbCount];
#pragma GCC unroll 10
  for (std::size_t k = 0; k < kLimbCount; ++k) {
    std::uint64_t sum = 0;
#pragma GCC unroll 10
    for (std::size_t i = 0; i < kLimbCount; ++i) {
      const std::size_t j = (k + kLimbCount - i) % kLimbCount;
      const std::uint32_t left = j % 2 == 1 ? a2[i] : a[i];
      sum += mul32(left, i <= k ? b[j] : b19[j]);
    }
    c[k] = sum;
  }
  return detail::carry_wide(c);
}

// As the product, each cross term a[i] * a[j] (i < j) once, doubled.
QUORV_ALWAYS_INLINE Fe square(const FeLoose& fa) {
  using detail::kLimbCount;
  using detail::mul32;
  const auto& a = fa.limbs();
  // x2: 2a; x4: 4a where it is needed (odd limbs, below 2^28.1); a19: 19a.
  std::uint32_t x2[kLimbCount], x4[kLimbCount], a19[kLimbCount];
#pragma GCC unroll 10
  for (std::size_t i = 0; i < kLimbCount; ++i) {
    x2[i] = 2 * a[i];
    x4[i] = i % 2 == 1 ? 4 * a[i] : 2 * a[i];
    a19[i] = 19 * a[i];
  }
  std::uint64_t c[kLimbCount];
#pragma GCC unroll 10
  for (std::size_t k = 0; k < kLimbCount; ++k) {
    std::uint64_t sum = 0;
#pragma GCC unroll 10
    for (std::size_t i = 0; i < kLimbCount; ++i) {
      const std::size_t j = (k + kLimbCount - i) % kLimbCount;
      if (j < i) continue;  // each pair once (a compile-time condition)
      const bool both_odd = i % 2 == 1 && j % 2 == 1;
      const std::uint32_t right = i <= k ? a[j] : a19[j];
      std::uint32_t left;
      if (i == j) {
        left = both_odd ? x2[i] : a[i];
      } else {
        left = both_odd ? x4[i] : x2[i];
      }
      sum += mul32(left, right);
    }
    c[k] = sum;
  }
  return detail::carry_wide(c);
}

#endif  // QUORV_LIMB32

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
  const auto m = static_cast<Limb>(util::ct::mask(choice));
  Fe r;
  for (std::size_t i = 0; i < kLimbCount; ++i)
    r.v_[i] = a.v_[i] ^ (m & (a.v_[i] ^ b.v_[i]));
  return r;
}

inline FeLoose FeLoose::select(const FeLoose& a, const FeLoose& b,
                               std::uint8_t choice) {
  const auto m = static_cast<Limb>(util::ct::mask(choice));
  FeLoose r;
  for (std::size_t i = 0; i < detail::kLimbCount; ++i)
    r.v_[i] = a.v_[i] ^ (m & (a.v_[i] ^ b.v_[i]));
  return r;
}

inline void FeLoose::swap(FeLoose& a, FeLoose& b, std::uint8_t choice) {
  const auto m = static_cast<Limb>(util::ct::mask(choice));
  for (std::size_t i = 0; i < detail::kLimbCount; ++i) {
    const Limb t = m & (a.v_[i] ^ b.v_[i]);
    a.v_[i] ^= t;
    b.v_[i] ^= t;
  }
}

inline Fe Fe::conditional_negate(std::uint8_t choice) const {
  return select(*this, -*this, choice);
}

}  // namespace QUORV_LIMB_NAMESPACE
}  // namespace crypto::ed25519
