// SPDX-License-Identifier: MIT
// Internal to crypto/secp256k1: elements of the base field, integers modulo
// p = 2^256 - 2^32 - 977, for this layer's own batch and fixed-base
// multipliers (libsecp256k1 keeps its field arithmetic private).
//
// Five limbs of 52 bits (value = sum n[i]·2^(52i)), the representation of
// libsecp256k1's field_5x52: a product needs no carry chain between limbs,
// only one fold of the high half by 2^256 ≡ 0x1000003D1.
//
// Magnitude: a value of magnitude m has limbs 0..3 at most 2m·(2^52 - 1) and
// limb 4 at most 2m·(2^48 - 1). Products and squares take inputs of
// magnitude at most 8 and give magnitude 1; add, negate and mul_int grow it
// as their comments say. In builds without NDEBUG every element carries its
// magnitude and every operation checks its bounds, so a formula that would
// overflow a limb stops the tests instead of computing a wrong point.
//
// Everything here is constant-time (no branch or index on a value) except
// the functions whose names end in _vartime.
#pragma once

#include <cstdint>

#include "diagnostics/fatal.h"
#include "util/ct.h"
#include "util/inline.h"
#include "util/int128.h"

#ifndef NDEBUG
#define QUORV_FE_CHECKS 1
#endif

namespace crypto::secp256k1::detail {

using util::u128;

struct Fe {
  std::uint64_t n[5];
#ifdef QUORV_FE_CHECKS
  int magnitude;
  bool normalized;  // fully reduced below p
#endif
};

#ifdef QUORV_FE_CHECKS
inline void fe_check(const Fe& a) {
  const int m = a.magnitude;
  const std::uint64_t low = 0xFFFFFFFFFFFFFULL * 2 * static_cast<unsigned>(m);
  const std::uint64_t top = 0x0FFFFFFFFFFFFULL * 2 * static_cast<unsigned>(m);
  diagnostics::expect(m >= 0 && m <= 128 && a.n[0] <= low && a.n[1] <= low &&
                          a.n[2] <= low && a.n[3] <= low && a.n[4] <= top,
                      "secp256k1 field element out of its magnitude");
  if (a.normalized) {
    diagnostics::expect(m <= 1, "secp256k1 field element: bad normal form");
  }
}
inline void fe_set_magnitude(Fe& a, int m, bool normalized) {
  a.magnitude = m;
  a.normalized = normalized;
  fe_check(a);
}
#define QUORV_FE_REQUIRE(cond) \
  diagnostics::expect((cond), "secp256k1 field precondition: " #cond)
#else
inline void fe_check(const Fe&) {}
inline void fe_set_magnitude(Fe&, int, bool) {}
#define QUORV_FE_REQUIRE(cond) ((void)0)
#endif

inline constexpr std::uint64_t kFeMask52 = 0xFFFFFFFFFFFFFULL;
inline constexpr std::uint64_t kFeMask48 = 0x0FFFFFFFFFFFFULL;
// 2^260 mod p, the weight of limb 5 folded onto limb 0.
inline constexpr std::uint64_t kFeR = 0x1000003D10ULL;

inline Fe fe_from_int(std::uint32_t v) {
  Fe r;
  r.n[0] = v, r.n[1] = 0, r.n[2] = 0, r.n[3] = 0, r.n[4] = 0;
  fe_set_magnitude(r, v == 0 ? 0 : 1, true);
  return r;
}

// The storage form: the same 256-bit value in four 64-bit words, least
// significant first (libsecp256k1's fe_storage). Tables keep their points in
// it (32 bytes a coordinate instead of 40), and fe_to_storage and
// fe_from_storage below are the only code that moves bits between the two
// forms; the byte codecs, the constants and the inversion go through them.
struct FeStorage {
  std::uint64_t n[4];
};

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

// A normalised element from eight 32-bit words, most significant first, as
// libsecp256k1 writes its constants. The value must be below p.
constexpr Fe fe_const(std::uint32_t d7, std::uint32_t d6, std::uint32_t d5,
                      std::uint32_t d4, std::uint32_t d3, std::uint32_t d2,
                      std::uint32_t d1, std::uint32_t d0) {
  return fe_from_storage(
      {{(std::uint64_t{d1} << 32) | d0, (std::uint64_t{d3} << 32) | d2,
        (std::uint64_t{d5} << 32) | d4, (std::uint64_t{d7} << 32) | d6}});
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

// Writes the normalised element as 32 big-endian bytes.
inline void fe_get_b32(std::uint8_t* out, const Fe& a) {
  const FeStorage s = fe_to_storage(a);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 8; ++j)
      out[(3 - i) * 8 + j] = static_cast<std::uint8_t>(s.n[i] >> (56 - 8 * j));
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

inline bool fe_normalizes_to_zero_vartime(const Fe& r) {
  return fe_normalizes_to_zero(r) != 0;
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

// r *= k for a small k; the magnitude is multiplied by k.
QUORV_ALWAYS_INLINE void fe_mul_int(Fe& r, int k) {
  const auto u = static_cast<std::uint64_t>(k);
  for (auto& limb : r.n) limb *= u;
#ifdef QUORV_FE_CHECKS
  fe_set_magnitude(r, r.magnitude * k, false);
#endif
}

// r += a; the magnitudes add.
QUORV_ALWAYS_INLINE void fe_add(Fe& r, const Fe& a) {
  for (int i = 0; i < 5; ++i) r.n[i] += a.n[i];
#ifdef QUORV_FE_CHECKS
  fe_set_magnitude(r, r.magnitude + a.magnitude, false);
#endif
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

// r = flag ? a : r, for flag 0 or 1; constant-time.
QUORV_ALWAYS_INLINE void fe_cmov(Fe& r, const Fe& a, std::uint64_t flag) {
  const std::uint64_t mask = util::ct::mask(flag);
  for (int i = 0; i < 5; ++i) r.n[i] = (r.n[i] & ~mask) | (a.n[i] & mask);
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
  std::uint64_t d = 0;
  for (int i = 0; i < 5; ++i) d |= a.n[i] ^ b.n[i];
  return static_cast<std::uint64_t>(d == 0);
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

}  // namespace crypto::secp256k1::detail
