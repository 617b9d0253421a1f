// SPDX-License-Identifier: MIT
// Internal to crypto/secp256k1: elements of the base field, integers modulo
// p = 2^256 - 2^32 - 977, for this layer's own batch and fixed-base
// multipliers (libsecp256k1 keeps its field arithmetic private).
//
// Two layouts, one per limb size (util/limbs.h), with the same functions and
// the same magnitude rules:
//   64-bit limbs: five limbs of 52 bits (value = sum n[i]·2^(52i)), the
//     representation of libsecp256k1's field_5x52: a product needs no carry
//     chain between limbs, only one fold of the high half by
//     2^256 ≡ 0x1000003D1. A value of magnitude m has limbs 0..3 at most
//     2m·(2^52 - 1) and limb 4 at most 2m·(2^48 - 1); m up to 128.
//   32-bit limbs: ten limbs of 26 bits (value = sum n[i]·2^(26i)), the
//     representation of libsecp256k1's field_10x26, with 32 x 32 -> 64-bit
//     products. A value of magnitude m has limbs 0..8 at most 2m·(2^26 - 1)
//     and limb 9 at most 2m·(2^22 - 1); m up to 32 (a limb fits 32 bits).
// Products and squares take inputs of magnitude at most 8 and give magnitude
// 1; add, negate and mul_int grow it as their comments say. In builds without
// NDEBUG every element carries its magnitude and every operation checks its
// bounds, so a formula that would overflow a limb stops the tests instead of
// computing a wrong point.
//
// Everything here is constant-time (no branch or index on a value) except
// the functions whose names end in _vartime.
#pragma once

#include <cstddef>
#include <cstdint>

#include "diagnostics/fatal.h"
#include "util/ct.h"
#include "util/inline.h"
#include "util/limbs.h"
#if !QUORV_LIMB32
#include "util/int128.h"
#endif

#ifndef NDEBUG
#define QUORV_FE_CHECKS 1
#endif

// Everything here sits in the limb size's inline namespace (util/limbs.h).
namespace crypto::secp256k1::detail {
inline namespace QUORV_LIMB_NAMESPACE {

#ifdef QUORV_FE_CHECKS
#define QUORV_FE_REQUIRE(cond) \
  diagnostics::expect((cond), "secp256k1 field precondition: " #cond)
#else
#define QUORV_FE_REQUIRE(cond) ((void)0)
#endif

// The storage form: the same 256-bit value in four 64-bit words, least
// significant first (libsecp256k1's fe_storage). Tables keep their points in
// it (32 bytes a coordinate instead of 40), and fe_to_storage and
// fe_from_storage below are the only code that moves bits between the two
// forms; the byte codecs, the constants and the inversion go through them.
struct FeStorage {
  std::uint64_t n[4];
};

#if QUORV_LIMB32
using FeLimb = std::uint32_t;
inline constexpr std::size_t kFeLimbs = 10;

// The largest magnitude a limb holds (2·32·(2^26 - 1) < 2^32).
inline constexpr int kFeMaxMagnitude = 32;
inline constexpr std::uint32_t kFeMask26 = 0x3FFFFFFu;
inline constexpr std::uint32_t kFeMask22 = 0x03FFFFFu;
// Magnitude 1's limb bounds, halved: below the top, and the top limb.
inline constexpr std::uint64_t kFeLowBound = kFeMask26, kFeTopBound = kFeMask22;
// 2^260 mod p = 0x1000003D10 in two 26-bit digits: the weights of a limb 10
// positions up, folded onto limbs 0 and 1.
inline constexpr std::uint32_t kFeR0 = 0x3D10u, kFeR1 = 0x400u;

#else  // QUORV_LIMB32

using util::u128;

using FeLimb = std::uint64_t;
inline constexpr std::size_t kFeLimbs = 5;

// The largest magnitude the checks allow (a limb holds more).
inline constexpr int kFeMaxMagnitude = 128;
inline constexpr std::uint64_t kFeMask52 = 0xFFFFFFFFFFFFFULL;
inline constexpr std::uint64_t kFeMask48 = 0x0FFFFFFFFFFFFULL;
// Magnitude 1's limb bounds, halved: below the top, and the top limb.
inline constexpr std::uint64_t kFeLowBound = kFeMask52, kFeTopBound = kFeMask48;
// 2^260 mod p, the weight of limb 5 folded onto limb 0.
inline constexpr std::uint64_t kFeR = 0x1000003D10ULL;

#endif  // QUORV_LIMB32

struct Fe {
  FeLimb n[kFeLimbs];
#ifdef QUORV_FE_CHECKS
  int magnitude;
  bool normalized;  // fully reduced below p
#endif
};

// ---- the magnitude checks (both layouts) ------------------------------------

#ifdef QUORV_FE_CHECKS
inline void fe_check(const Fe& a) {
  const int m = a.magnitude;
  const std::uint64_t low = kFeLowBound * 2 * static_cast<unsigned>(m);
  const std::uint64_t top = kFeTopBound * 2 * static_cast<unsigned>(m);
  bool ok = m >= 0 && m <= kFeMaxMagnitude && a.n[kFeLimbs - 1] <= top;
  for (std::size_t i = 0; i + 1 < kFeLimbs; ++i) ok = ok && a.n[i] <= low;
  diagnostics::expect(ok, "secp256k1 field element out of its magnitude");
  if (a.normalized) {
    diagnostics::expect(m <= 1, "secp256k1 field element: bad normal form");
  }
}
inline void fe_set_magnitude(Fe& a, int m, bool normalized) {
  a.magnitude = m;
  a.normalized = normalized;
  fe_check(a);
}
#else
inline void fe_check(const Fe&) {}
inline void fe_set_magnitude(Fe&, int, bool) {}
#endif

#if QUORV_LIMB32

inline Fe fe_from_int(std::uint32_t v) {
  Fe r{};
  r.n[0] = v & kFeMask26;
  r.n[1] = v >> 26;
  fe_set_magnitude(r, v == 0 ? 0 : 1, true);
  return r;
}

// The element of a normalised storage value (below p): magnitude 1,
// normalised. Limb i is bits 26i to 26i + 25 of the value.
constexpr Fe fe_from_storage(const FeStorage& s) {
  Fe r{};
  for (int i = 0; i < 10; ++i) {
    const int at = 26 * i, word = at / 64, shift = at % 64;
    std::uint64_t v = s.n[word] >> shift;
    if (shift > 38 && word < 3) v |= s.n[word + 1] << (64 - shift);
    r.n[i] = static_cast<std::uint32_t>(v) & kFeMask26;
  }
#ifdef QUORV_FE_CHECKS
  r.magnitude = 1;
  r.normalized = true;
#endif
  return r;
}

// The storage form of a normalised element.
inline FeStorage fe_to_storage(const Fe& a) {
#ifdef QUORV_FE_CHECKS
  QUORV_FE_REQUIRE(a.normalized);
#endif
  FeStorage s{};
  for (int i = 0; i < 10; ++i) {
    const int at = 26 * i, word = at / 64, shift = at % 64;
    s.n[word] |= std::uint64_t{a.n[i]} << shift;
    if (shift > 38 && word < 3)
      s.n[word + 1] |= std::uint64_t{a.n[i]} >> (64 - shift);
  }
  return s;
}

// 1 if the carried limbs t (limbs 0..8 below 2^26, limb 9 below 2^22) hold a
// value >= p, else 0. mid is the AND of limbs 2..8.
QUORV_ALWAYS_INLINE std::uint32_t fe_at_least_p(std::uint32_t t0,
                                                std::uint32_t t1,
                                                std::uint32_t mid,
                                                std::uint32_t t9) {
  // p's limbs are 0x3FFFC2F, 0x3FFFFBF, then all ones: the value is >= p
  // when the top nine limbs are all ones and limbs 0 and 1 are >= p's, i.e.
  // when adding 2^256 - p to them carries past limb 1.
  return static_cast<std::uint32_t>(t9 == kFeMask22) &
         static_cast<std::uint32_t>(mid == kFeMask26) &
         static_cast<std::uint32_t>((t1 + 0x40u + ((t0 + 0x3D1u) >> 26)) >
                                    kFeMask26);
}

// Loads 32 big-endian bytes. Returns 1 if the value is below p (and then r is
// normalised), 0 otherwise (r then holds the unreduced value, magnitude 1).
// Only the returned outcome depends on the value.
inline std::uint64_t fe_set_b32(Fe& r, const std::uint8_t* b) {
  FeStorage s;
  for (int i = 0; i < 4; ++i) {
    std::uint64_t v = 0;
    for (int j = 0; j < 8; ++j) v = (v << 8) | b[(3 - i) * 8 + j];
    s.n[i] = v;
  }
  r = fe_from_storage(s);
  const std::uint32_t mid =
      r.n[2] & r.n[3] & r.n[4] & r.n[5] & r.n[6] & r.n[7] & r.n[8];
  const std::uint64_t ok = fe_at_least_p(r.n[0], r.n[1], mid, r.n[9]) ^ 1u;
  fe_set_magnitude(r, 1, ok != 0);
  return ok;
}

// The carry pass up the ten limbs, after the part above bit 256 of limb 9
// (x) is folded back as x·0x1000003D1 = x·2^32 + x·0x3D1.
QUORV_ALWAYS_INLINE void fe_fold_carry(std::uint32_t (&t)[10],
                                       std::uint32_t x) {
  t[0] += x * 0x3D1u;
  t[1] += x << 6;
  for (int i = 0; i < 9; ++i) {
    t[i + 1] += t[i] >> 26;
    t[i] &= kFeMask26;
  }
}

// Reduces to magnitude 1 (not necessarily below p).
QUORV_ALWAYS_INLINE void fe_normalize_weak(Fe& r) {
  std::uint32_t t[10];
  for (int i = 0; i < 10; ++i) t[i] = r.n[i];
  const std::uint32_t x = t[9] >> 22;
  t[9] &= kFeMask22;
  fe_fold_carry(t, x);
  for (int i = 0; i < 10; ++i) r.n[i] = t[i];
  fe_set_magnitude(r, 1, false);
}

// Fully reduces below p, constant-time.
QUORV_ALWAYS_INLINE void fe_normalize(Fe& r) {
  std::uint32_t t[10];
  for (int i = 0; i < 10; ++i) t[i] = r.n[i];
  // First pass: magnitude 1, apart from a possible carry into bit 256.
  std::uint32_t x = t[9] >> 22;
  t[9] &= kFeMask22;
  fe_fold_carry(t, x);
  const std::uint32_t mid = t[2] & t[3] & t[4] & t[5] & t[6] & t[7] & t[8];
  // One more subtraction of p if the value is still >= p (always applied,
  // by a multiple that is 0 or 1).
  x = (t[9] >> 22) | fe_at_least_p(t[0], t[1], mid, t[9]);
  fe_fold_carry(t, x);
  t[9] &= kFeMask22;
  for (int i = 0; i < 10; ++i) r.n[i] = t[i];
  fe_set_magnitude(r, 1, true);
}

// 1 if the element is 0 mod p, else 0; constant-time. Any magnitude.
QUORV_ALWAYS_INLINE std::uint64_t fe_normalizes_to_zero(const Fe& r) {
  std::uint32_t t[10];
  for (int i = 0; i < 10; ++i) t[i] = r.n[i];
  const std::uint32_t x = t[9] >> 22;
  t[9] &= kFeMask22;
  fe_fold_carry(t, x);
  // z0: the raw value is 0; z1: the raw value is p (each limb XOR p's limb's
  // complement is all ones).
  std::uint32_t z0 = t[0] | t[9], z1 = (t[0] ^ 0x3D0u) & (t[9] ^ 0x3C00000u);
  z1 &= t[1] ^ 0x40u;
  z0 |= t[1];
  for (int i = 2; i < 9; ++i) {
    z0 |= t[i];
    z1 &= t[i];
  }
  return static_cast<std::uint64_t>(z0 == 0) |
         static_cast<std::uint64_t>(z1 == kFeMask26);
}

// r = -a, for a of magnitude at most m; the result has magnitude m + 1.
QUORV_ALWAYS_INLINE void fe_negate(Fe& r, const Fe& a, int m) {
#ifdef QUORV_FE_CHECKS
  QUORV_FE_REQUIRE(a.magnitude <= m);
#endif
  // 2(m + 1)·p limb by limb, minus a.
  const auto k = 2 * static_cast<std::uint32_t>(m + 1);
  r.n[0] = 0x3FFFC2Fu * k - a.n[0];
  r.n[1] = 0x3FFFFBFu * k - a.n[1];
  for (int i = 2; i < 9; ++i) r.n[i] = kFeMask26 * k - a.n[i];
  r.n[9] = kFeMask22 * k - a.n[9];
  fe_set_magnitude(r, m + 1, false);
}

// A product from its 19 column sums col(k) = sum a[i]·b[j] (i + j = k),
// reduced to magnitude 1 as the columns are made (libsecp256k1's field_10x26
// scheme). Limb k + 10 weighs 2^(26k)·2^260, and 2^260 = R1·2^26 + R0 mod p:
// two accumulators run ten limbs apart, d over the high columns 10..18 and c
// over the low ones, and each 26-bit digit u taken off d is added to c as
// u·R0 there and u·R1 one limb up. Column 9 goes first (into t9), so that the
// last carry lands on it; its part above bit 22 (bit 256) folds back onto
// limbs 0 and 1 by 0x1000003D1. With inputs of magnitude at most 8 (limbs
// below 2^30, limb 9 below 2^26) c and d stay below 2^64.
template <class Column>
QUORV_ALWAYS_INLINE void fe_reduce_columns(Fe& r, Column col) {
  std::uint64_t d = col(9);
  const std::uint64_t t9 = d & kFeMask26;
  d >>= 26;
  std::uint64_t c = 0, u_below = 0;
  std::uint64_t t[9];
#pragma GCC unroll 9
  for (int k = 0; k < 9; ++k) {
    c += col(k);
    d += col(k + 10);
    const std::uint64_t u = d & kFeMask26;
    d >>= 26;
    c += u * kFeR0 + u_below * kFeR1;
    u_below = u;
    t[k] = c & kFeMask26;
    c >>= 26;
  }
  // What is left: c at limb 9, d at limb 19 and u_below (u8) at limb 18,
  // both folded onto limbs 9 and 10.
  c += d * kFeR0 + ((d << 26) + u_below) * kFeR1 + t9;
  r.n[9] = static_cast<std::uint32_t>(c) & kFeMask22;
  c >>= 22;
  // c·2^256 = c·0x1000003D1 = c·(R0 >> 4) + c·(R1 >> 4)·2^26.
  d = c * (kFeR0 >> 4) + t[0];
  r.n[0] = static_cast<std::uint32_t>(d) & kFeMask26;
  d >>= 26;
  d += c * (kFeR1 >> 4) + t[1];
  r.n[1] = static_cast<std::uint32_t>(d) & kFeMask26;
  d >>= 26;
  r.n[2] = static_cast<std::uint32_t>(d + t[2]);
#pragma GCC unroll 6
  for (int k = 3; k < 9; ++k) r.n[k] = static_cast<std::uint32_t>(t[k]);
  fe_set_magnitude(r, 1, false);
}

// r = a·b; inputs of magnitude at most 8, result of magnitude 1. r may alias
// a or b.
QUORV_ALWAYS_INLINE void fe_mul(Fe& r, const Fe& a, const Fe& b) {
#ifdef QUORV_FE_CHECKS
  QUORV_FE_REQUIRE(a.magnitude <= 8 && b.magnitude <= 8);
#endif
  // Every column is read before r is written (r may alias a or b).
  fe_reduce_columns(r, [&](int k) QUORV_ALWAYS_INLINE_LAMBDA {
    std::uint64_t sum = 0;
#pragma GCC unroll 10
    for (int i = 0; i < 10; ++i)
      if (k - i >= 0 && k - i < 10) sum += std::uint64_t{a.n[i]} * b.n[k - i];
    return sum;
  });
}

// r = a²; input of magnitude at most 8, result of magnitude 1.
QUORV_ALWAYS_INLINE void fe_sqr(Fe& r, const Fe& a) {
#ifdef QUORV_FE_CHECKS
  QUORV_FE_REQUIRE(a.magnitude <= 8);
#endif
  const std::uint32_t* x = a.n;
  std::uint32_t twice[10];
  for (int i = 0; i < 10; ++i) twice[i] = 2 * a.n[i];
  fe_reduce_columns(r, [&](int k) QUORV_ALWAYS_INLINE_LAMBDA {
    // Each cross term a[i]·a[j] (i < j) once, doubled; the square once.
    std::uint64_t sum = k % 2 == 0 ? std::uint64_t{x[k / 2]} * x[k / 2] : 0;
#pragma GCC unroll 10
    for (int i = 0; i < 10; ++i)
      if (k - i > i && k - i < 10) sum += std::uint64_t{twice[i]} * x[k - i];
    return sum;
  });
}

#else  // QUORV_LIMB32

inline Fe fe_from_int(std::uint32_t v) {
  Fe r;
  r.n[0] = v, r.n[1] = 0, r.n[2] = 0, r.n[3] = 0, r.n[4] = 0;
  fe_set_magnitude(r, v == 0 ? 0 : 1, true);
  return r;
}

// The element of a normalised storage value (below p): magnitude 1,
// normalised.
constexpr Fe fe_from_storage(const FeStorage& s) {
  const std::uint64_t* w = s.n;
  Fe r{{w[0] & kFeMask52, ((w[0] >> 52) | (w[1] << 12)) & kFeMask52,
        ((w[1] >> 40) | (w[2] << 24)) & kFeMask52,
        ((w[2] >> 28) | (w[3] << 36)) & kFeMask52, w[3] >> 16}
#ifdef QUORV_FE_CHECKS
       ,
       1,
       true
#endif
  };
  return r;
}

// The storage form of a normalised element.
inline FeStorage fe_to_storage(const Fe& a) {
#ifdef QUORV_FE_CHECKS
  QUORV_FE_REQUIRE(a.normalized);
#endif
  return {{a.n[0] | (a.n[1] << 52), (a.n[1] >> 12) | (a.n[2] << 40),
           (a.n[2] >> 24) | (a.n[3] << 28), (a.n[3] >> 36) | (a.n[4] << 16)}};
}

// Loads 32 big-endian bytes. Returns 1 if the value is below p (and then r is
// normalised), 0 otherwise (r then holds the unreduced value, magnitude 1).
// Only the returned outcome depends on the value.
inline std::uint64_t fe_set_b32(Fe& r, const std::uint8_t* b) {
  FeStorage s;
  for (int i = 0; i < 4; ++i) {
    std::uint64_t v = 0;
    for (int j = 0; j < 8; ++j) v = (v << 8) | b[(3 - i) * 8 + j];
    s.n[i] = v;
  }
  r = fe_from_storage(s);
  // Below p unless the top 208 bits are all ones and the rest >= p's.
  const std::uint64_t top_ones = static_cast<std::uint64_t>(
      (r.n[4] == kFeMask48) & ((r.n[3] & r.n[2] & r.n[1]) == kFeMask52));
  const std::uint64_t low_big =
      static_cast<std::uint64_t>(r.n[0] >= 0xFFFFEFFFFFC2FULL);
  const std::uint64_t ok = (top_ones & low_big) ^ 1;
  fe_set_magnitude(r, 1, ok != 0);
  return ok;
}

// Reduces to magnitude 1 (not necessarily below p).
QUORV_ALWAYS_INLINE void fe_normalize_weak(Fe& r) {
  std::uint64_t t0 = r.n[0], t1 = r.n[1], t2 = r.n[2], t3 = r.n[3], t4 = r.n[4];
  const std::uint64_t x = t4 >> 48;
  t4 &= kFeMask48;
  t0 += x * 0x1000003D1ULL;
  t1 += (t0 >> 52);
  t0 &= kFeMask52;
  t2 += (t1 >> 52);
  t1 &= kFeMask52;
  t3 += (t2 >> 52);
  t2 &= kFeMask52;
  t4 += (t3 >> 52);
  t3 &= kFeMask52;
  r.n[0] = t0, r.n[1] = t1, r.n[2] = t2, r.n[3] = t3, r.n[4] = t4;
  fe_set_magnitude(r, 1, false);
}

// Fully reduces below p, constant-time.
QUORV_ALWAYS_INLINE void fe_normalize(Fe& r) {
  std::uint64_t t0 = r.n[0], t1 = r.n[1], t2 = r.n[2], t3 = r.n[3], t4 = r.n[4];
  // First pass: magnitude 1, apart from a possible carry into bit 256.
  std::uint64_t x = t4 >> 48;
  t4 &= kFeMask48;
  t0 += x * 0x1000003D1ULL;
  t1 += (t0 >> 52);
  t0 &= kFeMask52;
  t2 += (t1 >> 52);
  t1 &= kFeMask52;
  std::uint64_t m = t1;
  t3 += (t2 >> 52);
  t2 &= kFeMask52;
  m &= t2;
  t4 += (t3 >> 52);
  t3 &= kFeMask52;
  m &= t3;
  // One more subtraction of p if the value is still >= p (always applied,
  // by a multiple that is 0 or 1).
  x = (t4 >> 48) | (static_cast<std::uint64_t>(t4 == kFeMask48) &
                    static_cast<std::uint64_t>(m == kFeMask52) &
                    static_cast<std::uint64_t>(t0 >= 0xFFFFEFFFFFC2FULL));
  t0 += x * 0x1000003D1ULL;
  t1 += (t0 >> 52);
  t0 &= kFeMask52;
  t2 += (t1 >> 52);
  t1 &= kFeMask52;
  t3 += (t2 >> 52);
  t2 &= kFeMask52;
  t4 += (t3 >> 52);
  t3 &= kFeMask52;
  t4 &= kFeMask48;
  r.n[0] = t0, r.n[1] = t1, r.n[2] = t2, r.n[3] = t3, r.n[4] = t4;
  fe_set_magnitude(r, 1, true);
}

// 1 if the element is 0 mod p, else 0; constant-time. Any magnitude.
QUORV_ALWAYS_INLINE std::uint64_t fe_normalizes_to_zero(const Fe& r) {
  std::uint64_t t0 = r.n[0], t1 = r.n[1], t2 = r.n[2], t3 = r.n[3], t4 = r.n[4];
  const std::uint64_t x = t4 >> 48;
  t4 &= kFeMask48;
  t0 += x * 0x1000003D1ULL;
  // z0: the raw value is 0; z1: the raw value is p.
  t1 += (t0 >> 52);
  t0 &= kFeMask52;
  std::uint64_t z0 = t0, z1 = t0 ^ 0x1000003D0ULL;
  t2 += (t1 >> 52);
  t1 &= kFeMask52;
  z0 |= t1;
  z1 &= t1;
  t3 += (t2 >> 52);
  t2 &= kFeMask52;
  z0 |= t2;
  z1 &= t2;
  t4 += (t3 >> 52);
  t3 &= kFeMask52;
  z0 |= t3;
  z1 &= t3;
  z0 |= t4;
  z1 &= t4 ^ 0xF000000000000ULL;
  return static_cast<std::uint64_t>(z0 == 0) |
         static_cast<std::uint64_t>(z1 == kFeMask52);
}

// r = -a, for a of magnitude at most m; the result has magnitude m + 1.
QUORV_ALWAYS_INLINE void fe_negate(Fe& r, const Fe& a, int m) {
#ifdef QUORV_FE_CHECKS
  QUORV_FE_REQUIRE(a.magnitude <= m);
#endif
  const std::uint64_t k = 2 * static_cast<std::uint64_t>(m + 1);
  r.n[0] = 0xFFFFEFFFFFC2FULL * k - a.n[0];
  r.n[1] = kFeMask52 * k - a.n[1];
  r.n[2] = kFeMask52 * k - a.n[2];
  r.n[3] = kFeMask52 * k - a.n[3];
  r.n[4] = kFeMask48 * k - a.n[4];
  fe_set_magnitude(r, m + 1, false);
}

// r = a·b; inputs of magnitude at most 8, result of magnitude 1. r may alias
// a or b.
QUORV_ALWAYS_INLINE void fe_mul(Fe& r, const Fe& a, const Fe& b) {
#ifdef QUORV_FE_CHECKS
  QUORV_FE_REQUIRE(a.magnitude <= 8 && b.magnitude <= 8);
#endif
  const std::uint64_t M = kFeMask52, R = kFeR;
  const std::uint64_t a0 = a.n[0], a1 = a.n[1], a2 = a.n[2], a3 = a.n[3],
                      a4 = a.n[4];
  const std::uint64_t b0 = b.n[0], b1 = b.n[1], b2 = b.n[2], b3 = b.n[3],
                      b4 = b.n[4];
  u128 c, d;
  std::uint64_t t3, t4, tx, u0;
  // [.. a b c] below means a·2^104 + b·2^52 + c; px = sum of the a[i]b[j]
  // with i + j = x. Limb 5 and up fold onto limb 0 and up times R.
  d = u128{a0} * b3 + u128{a1} * b2 + u128{a2} * b1 + u128{a3} * b0;
  c = u128{a4} * b4;
  d += u128{R} * static_cast<std::uint64_t>(c);
  c >>= 64;
  t3 = static_cast<std::uint64_t>(d) & M;
  d >>= 52;
  d += u128{a0} * b4 + u128{a1} * b3 + u128{a2} * b2 + u128{a3} * b1 +
       u128{a4} * b0;
  d += u128{R << 12} * static_cast<std::uint64_t>(c);
  t4 = static_cast<std::uint64_t>(d) & M;
  d >>= 52;
  tx = (t4 >> 48);
  t4 &= (M >> 4);
  c = u128{a0} * b0;
  d += u128{a1} * b4 + u128{a2} * b3 + u128{a3} * b2 + u128{a4} * b1;
  u0 = static_cast<std::uint64_t>(d) & M;
  d >>= 52;
  u0 = (u0 << 4) | tx;
  c += u128{u0} * (R >> 4);
  const std::uint64_t r0 = static_cast<std::uint64_t>(c) & M;
  c >>= 52;
  c += u128{a0} * b1 + u128{a1} * b0;
  d += u128{a2} * b4 + u128{a3} * b3 + u128{a4} * b2;
  c += u128{static_cast<std::uint64_t>(d) & M} * R;
  d >>= 52;
  const std::uint64_t r1 = static_cast<std::uint64_t>(c) & M;
  c >>= 52;
  c += u128{a0} * b2 + u128{a1} * b1 + u128{a2} * b0;
  d += u128{a3} * b4 + u128{a4} * b3;
  c += u128{R} * static_cast<std::uint64_t>(d);
  d >>= 64;
  const std::uint64_t r2 = static_cast<std::uint64_t>(c) & M;
  c >>= 52;
  c += u128{R << 12} * static_cast<std::uint64_t>(d) + t3;
  const std::uint64_t r3 = static_cast<std::uint64_t>(c) & M;
  c >>= 52;
  const std::uint64_t r4 = static_cast<std::uint64_t>(c) + t4;
  r.n[0] = r0, r.n[1] = r1, r.n[2] = r2, r.n[3] = r3, r.n[4] = r4;
  fe_set_magnitude(r, 1, false);
}

// r = a²; input of magnitude at most 8, result of magnitude 1.
QUORV_ALWAYS_INLINE void fe_sqr(Fe& r, const Fe& a) {
#ifdef QUORV_FE_CHECKS
  QUORV_FE_REQUIRE(a.magnitude <= 8);
#endif
  const std::uint64_t M = kFeMask52, R = kFeR;
  std::uint64_t a0 = a.n[0], a1 = a.n[1], a2 = a.n[2], a3 = a.n[3], a4 = a.n[4];
  u128 c, d;
  std::uint64_t t3, t4, tx, u0;
  d = u128{a0 * 2} * a3 + u128{a1 * 2} * a2;
  c = u128{a4} * a4;
  d += u128{R} * static_cast<std::uint64_t>(c);
  c >>= 64;
  t3 = static_cast<std::uint64_t>(d) & M;
  d >>= 52;
  a4 *= 2;
  d += u128{a0} * a4 + u128{a1 * 2} * a3 + u128{a2} * a2;
  d += u128{R << 12} * static_cast<std::uint64_t>(c);
  t4 = static_cast<std::uint64_t>(d) & M;
  d >>= 52;
  tx = (t4 >> 48);
  t4 &= (M >> 4);
  c = u128{a0} * a0;
  d += u128{a1} * a4 + u128{a2 * 2} * a3;
  u0 = static_cast<std::uint64_t>(d) & M;
  d >>= 52;
  u0 = (u0 << 4) | tx;
  c += u128{u0} * (R >> 4);
  const std::uint64_t r0 = static_cast<std::uint64_t>(c) & M;
  c >>= 52;
  a0 *= 2;
  c += u128{a0} * a1;
  d += u128{a2} * a4 + u128{a3} * a3;
  c += u128{static_cast<std::uint64_t>(d) & M} * R;
  d >>= 52;
  const std::uint64_t r1 = static_cast<std::uint64_t>(c) & M;
  c >>= 52;
  c += u128{a0} * a2 + u128{a1} * a1;
  d += u128{a3} * a4;
  c += u128{R} * static_cast<std::uint64_t>(d);
  d >>= 64;
  const std::uint64_t r2 = static_cast<std::uint64_t>(c) & M;
  c >>= 52;
  c += u128{R << 12} * static_cast<std::uint64_t>(d) + t3;
  const std::uint64_t r3 = static_cast<std::uint64_t>(c) & M;
  c >>= 52;
  const std::uint64_t r4 = static_cast<std::uint64_t>(c) + t4;
  r.n[0] = r0, r.n[1] = r1, r.n[2] = r2, r.n[3] = r3, r.n[4] = r4;
  fe_set_magnitude(r, 1, false);
}

#endif  // QUORV_LIMB32

// ---- the same in both layouts ----------------------------------------------

// r *= k for a small k; the magnitude is multiplied by k.
QUORV_ALWAYS_INLINE void fe_mul_int(Fe& r, int k) {
  const auto u = static_cast<FeLimb>(k);
  for (auto& limb : r.n) limb *= u;
#ifdef QUORV_FE_CHECKS
  fe_set_magnitude(r, r.magnitude * k, false);
#endif
}

// r += a; the magnitudes add.
QUORV_ALWAYS_INLINE void fe_add(Fe& r, const Fe& a) {
  for (std::size_t i = 0; i < kFeLimbs; ++i) r.n[i] += a.n[i];
#ifdef QUORV_FE_CHECKS
  fe_set_magnitude(r, r.magnitude + a.magnitude, false);
#endif
}

// r = flag ? a : r, for flag 0 or 1; constant-time.
QUORV_ALWAYS_INLINE void fe_cmov(Fe& r, const Fe& a, std::uint64_t flag) {
  const auto mask = static_cast<FeLimb>(util::ct::mask(flag));
  for (std::size_t i = 0; i < kFeLimbs; ++i)
    r.n[i] = (r.n[i] & ~mask) | (a.n[i] & mask);
#ifdef QUORV_FE_CHECKS
  // The tracked bounds must cover both candidates.
  const int m = r.magnitude > a.magnitude ? r.magnitude : a.magnitude;
  fe_set_magnitude(r, m, r.normalized && a.normalized);
#endif
}

// The low bit of a normalised element.
inline std::uint64_t fe_is_odd(const Fe& a) {
#ifdef QUORV_FE_CHECKS
  QUORV_FE_REQUIRE(a.normalized);
#endif
  return a.n[0] & 1;
}

// Equality of two normalised elements, constant-time (1 or 0).
inline std::uint64_t fe_equal(const Fe& a, const Fe& b) {
#ifdef QUORV_FE_CHECKS
  QUORV_FE_REQUIRE(a.normalized && b.normalized);
#endif
  FeLimb d = 0;
  for (std::size_t i = 0; i < kFeLimbs; ++i) d |= a.n[i] ^ b.n[i];
  return static_cast<std::uint64_t>(d == 0);
}

// A normalised element from eight 32-bit words, most significant first, as
// libsecp256k1 writes its constants. The value must be below p.
constexpr Fe fe_const(std::uint32_t d7, std::uint32_t d6, std::uint32_t d5,
                      std::uint32_t d4, std::uint32_t d3, std::uint32_t d2,
                      std::uint32_t d1, std::uint32_t d0) {
  return fe_from_storage(
      {{(std::uint64_t{d1} << 32) | d0, (std::uint64_t{d3} << 32) | d2,
        (std::uint64_t{d5} << 32) | d4, (std::uint64_t{d7} << 32) | d6}});
}

// Writes the normalised element as 32 big-endian bytes.
inline void fe_get_b32(std::uint8_t* out, const Fe& a) {
  const FeStorage s = fe_to_storage(a);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 8; ++j)
      out[(3 - i) * 8 + j] = static_cast<std::uint8_t>(s.n[i] >> (56 - 8 * j));
}

inline bool fe_normalizes_to_zero_vartime(const Fe& r) {
  return fe_normalizes_to_zero(r) != 0;
}

// r *= k for r of magnitude at most m, weakly normalised first where m·k
// would pass the layout's largest magnitude (with 32-bit limbs: the b3·Z
// terms of the complete formulas). m and k are constants of the formula, so
// the choice is made at compile time.
QUORV_ALWAYS_INLINE void fe_mul_int_bounded(Fe& r, int k, int m) {
  if (m * k > kFeMaxMagnitude) fe_normalize_weak(r);
  fe_mul_int(r, k);
}

// r = a^-1 (0 for a = 0) by a fixed run of safegcd divsteps (safegcd.cpp),
// constant-time. Input magnitude at most 8; the result is normalised.
void fe_inv(Fe& r, const Fe& a);

// r = a^((p+1)/4), which is a square root of a if a has one; returns 1 if
// r² = a, else 0. Constant-time. Input magnitude at most 8.
std::uint64_t fe_sqrt(Fe& r, const Fe& a);

// r = a^-1 (0 for a = 0), variable-time: public values only. Faster than
// fe_inv. Any input magnitude; the result is normalised.
void fe_inv_vartime(Fe& r, const Fe& a);

// 2^k-fold squaring, a helper of the exponentiations (kept as a loop: the
// inversion unrolled would take some 30 KB of code cache).
void fe_sqr_n(Fe& r, const Fe& a, int k);

}  // namespace QUORV_LIMB_NAMESPACE
}  // namespace crypto::secp256k1::detail
