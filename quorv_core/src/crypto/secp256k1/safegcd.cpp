// SPDX-License-Identifier: MIT
// The field inversions of field.h: the safegcd algorithm of Bernstein and
// Yang ("Fast constant-time gcd computation and modular inversion", 2019) as
// libsecp256k1's modinv64 has it, in its constant-time form (fe_inv: a fixed
// 590 divsteps in batches of 59, without a branch) and its variable-time one
// (fe_inv_vartime). Batches of 62 divsteps on the low bits of f and g give a
// 2x2 transition matrix, which is then applied to the full-size f, g and to the
// coefficients d, e. With 64-bit limbs numbers are signed, in five 62-bit
// limbs; with 32-bit limbs (util/limbs.h) in nine 30-bit limbs, in batches of
// 30 divsteps.
#include "crypto/secp256k1/field.h"
#include "util/ct.h"
#include "util/limbs.h"
#if !QUORV_LIMB32
#include "util/int128.h"
#endif

namespace crypto::secp256k1::detail {
inline namespace QUORV_LIMB_NAMESPACE {

namespace {

#if QUORV_LIMB32

// Signed numbers in nine 30-bit limbs, 64-bit products: libsecp256k1's
// modinv32. The constant-time inversion runs 20 batches of 30 divsteps (600
// in all, enough for any 256-bit input); the variable-time one batches of 30
// until g = 0.
struct Signed30 {
  std::int32_t v[9];
};

struct Trans2x2 {
  std::int32_t u, v, q, r;
};

constexpr std::uint32_t kM30 = 0x3FFFFFFFu;
// p = 2^256 - 2^32 - 977 in signed 30-bit limbs, and p^-1 mod 2^30.
constexpr Signed30 kModulus = {{-0x3D1, -4, 0, 0, 0, 0, 0, 0, 65536}};
constexpr std::uint32_t kModulusInv30 = 0x2DDACACFu;

std::uint32_t barrier32(std::uint32_t x) {
  return static_cast<std::uint32_t>(util::ct::barrier(x));
}

// 30 divsteps on the low bits of f (odd) and g, in constant time: every step
// runs, and its two choices (whether g is odd, whether eta < 0) act through
// masks. eta = -delta. The matrix is scaled by 2^30 at the end.
std::int32_t divsteps_30(std::int32_t eta, std::uint32_t f0, std::uint32_t g0,
                         Trans2x2& t) {
  std::uint32_t u = 1, v = 0, q = 0, r = 1;
  std::uint32_t f = f0, g = g0;
  for (int i = 0; i < 30; ++i) {
    // Masks for eta < 0 and for g odd, kept opaque so that the compiler
    // cannot turn them back into branches.
    std::uint32_t c1 = barrier32(static_cast<std::uint32_t>(eta >> 31));
    const std::uint32_t c2 = barrier32(0u - (g & 1u));
    // x, y, z: f, u, v negated where eta < 0; added to g, q, r where g is
    // odd.
    const std::uint32_t x = (f ^ c1) - c1, y = (u ^ c1) - c1, z = (v ^ c1) - c1;
    g += x & c2;
    q += y & c2;
    r += z & c2;
    // Where both hold: eta becomes -eta - 1 (else eta - 1), and the new g, q,
    // r are added to f, u, v (f takes the old g).
    c1 &= c2;
    eta = (eta ^ static_cast<std::int32_t>(c1)) -
          (static_cast<std::int32_t>(c1) + 1);
    f += g & c1;
    u += q & c1;
    v += r & c1;
    g >>= 1;
    u <<= 1;
    v <<= 1;
  }
  t.u = static_cast<std::int32_t>(u);
  t.v = static_cast<std::int32_t>(v);
  t.q = static_cast<std::int32_t>(q);
  t.r = static_cast<std::int32_t>(r);
  return eta;
}

// 30 divsteps on the low bits of f (odd) and g, variable-time (public values
// only): runs of zeros in g at once, then up to 6 (eta negative) or 4 bits of
// g cancelled by one multiple of f. Returns the new eta.
std::int32_t divsteps_30_vartime(std::int32_t eta, std::uint32_t f0,
                                 std::uint32_t g0, Trans2x2& t) {
  std::uint32_t u = 1, v = 0, q = 0, r = 1;
  std::uint32_t f = f0, g = g0, m, w;
  int i = 30, limit, zeros;
  for (;;) {
    // A sentinel bit stops the count of zeros at i.
    zeros = __builtin_ctz(g | (~std::uint32_t{0} << i));
    g >>= zeros;
    u <<= zeros;
    v <<= zeros;
    eta -= zeros;
    i -= zeros;
    if (i == 0) break;
    if (eta < 0) {
      // Negate eta and replace (f, g) by (g, -f).
      std::uint32_t tmp;
      eta = -eta;
      tmp = f, f = g, g = 0u - tmp;
      tmp = u, u = q, q = 0u - tmp;
      tmp = v, v = r, r = 0u - tmp;
      limit = (eta + 1) > i ? i : (eta + 1);
      m = (~std::uint32_t{0} >> (32 - limit)) & 63u;
      // -g/f mod 64, with f^-1 = f(2 - f^2) mod 64.
      w = (f * g * (f * f - 2)) & m;
    } else {
      limit = (eta + 1) > i ? i : (eta + 1);
      m = (~std::uint32_t{0} >> (32 - limit)) & 15u;
      // f^-1 mod 16 = f + (((f + 1) & 4) << 1).
      w = f + (((f + 1) & 4u) << 1);
      w = (0u - w * g) & m;
    }
    g += f * w;
    q += u * w;
    r += v * w;
  }
  t.u = static_cast<std::int32_t>(u);
  t.v = static_cast<std::int32_t>(v);
  t.q = static_cast<std::int32_t>(q);
  t.r = static_cast<std::int32_t>(r);
  return eta;
}

std::int32_t low30(std::int64_t c) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(c) & kM30);
}

// [d, e] = t·[d, e] / 2^30 mod p, keeping them in (-2p, p).
void update_de_30(Signed30& d, Signed30& e, const Trans2x2& t) {
  const std::int32_t u = t.u, v = t.v, q = t.q, r = t.r;
  // md, me: the multiples of p to add, starting from [u, q] when d is
  // negative and [v, r] when e is.
  const std::int32_t sd = d.v[8] >> 31, se = e.v[8] >> 31;
  std::int32_t md = (u & sd) + (v & se);
  std::int32_t me = (q & sd) + (r & se);
  std::int64_t cd = std::int64_t{u} * d.v[0] + std::int64_t{v} * e.v[0];
  std::int64_t ce = std::int64_t{q} * d.v[0] + std::int64_t{r} * e.v[0];
  // Make the low 30 bits of t·[d, e] + p·[md, me] zero.
  md -= static_cast<std::int32_t>(
      (kModulusInv30 * static_cast<std::uint32_t>(cd) +
       static_cast<std::uint32_t>(md)) &
      kM30);
  me -= static_cast<std::int32_t>(
      (kModulusInv30 * static_cast<std::uint32_t>(ce) +
       static_cast<std::uint32_t>(me)) &
      kM30);
  cd += std::int64_t{kModulus.v[0]} * md;
  ce += std::int64_t{kModulus.v[0]} * me;
  cd >>= 30;
  ce >>= 30;
  for (int i = 1; i < 9; ++i) {
    cd += std::int64_t{u} * d.v[i] + std::int64_t{v} * e.v[i] +
          std::int64_t{kModulus.v[i]} * md;
    ce += std::int64_t{q} * d.v[i] + std::int64_t{r} * e.v[i] +
          std::int64_t{kModulus.v[i]} * me;
    d.v[i - 1] = low30(cd);
    e.v[i - 1] = low30(ce);
    cd >>= 30;
    ce >>= 30;
  }
  d.v[8] = static_cast<std::int32_t>(cd);
  e.v[8] = static_cast<std::int32_t>(ce);
}

// [f, g] = t·[f, g] / 2^30 over the first len limbs. Constant-time for a
// given len (the variable-time inversion shortens len as f and g shrink).
void update_fg_30(int len, Signed30& f, Signed30& g, const Trans2x2& t) {
  const std::int32_t u = t.u, v = t.v, q = t.q, r = t.r;
  std::int64_t cf = std::int64_t{u} * f.v[0] + std::int64_t{v} * g.v[0];
  std::int64_t cg = std::int64_t{q} * f.v[0] + std::int64_t{r} * g.v[0];
  cf >>= 30;
  cg >>= 30;
  for (int i = 1; i < len; ++i) {
    cf += std::int64_t{u} * f.v[i] + std::int64_t{v} * g.v[i];
    cg += std::int64_t{q} * f.v[i] + std::int64_t{r} * g.v[i];
    f.v[i - 1] = low30(cf);
    g.v[i - 1] = low30(cg);
    cf >>= 30;
    cg >>= 30;
  }
  f.v[len - 1] = static_cast<std::int32_t>(cf);
  g.v[len - 1] = static_cast<std::int32_t>(cg);
}

// r (in (-2p, p)) negated when sign < 0, then brought into [0, p): add p if
// negative, negate if asked, carry, and add p once more if still negative.
void normalize_30(Signed30& r, std::int32_t sign) {
  constexpr auto m30 = static_cast<std::int32_t>(kM30);
  const auto add_p_if_negative = [&r] {
    const std::int32_t cond_add = r.v[8] >> 31;
    for (int i = 0; i < 9; ++i) r.v[i] += kModulus.v[i] & cond_add;
  };
  const auto carry = [&r] {
    for (int i = 0; i < 8; ++i) {
      r.v[i + 1] += r.v[i] >> 30;
      r.v[i] &= m30;
    }
  };
  add_p_if_negative();
  const std::int32_t cond_negate = sign >> 31;
  for (int i = 0; i < 9; ++i) r.v[i] = (r.v[i] ^ cond_negate) - cond_negate;
  carry();
  add_p_if_negative();
  carry();
}

// a (any magnitude) reduced below p, in signed 30-bit limbs via the storage
// form. Constant-time.
Signed30 to_signed30(const Fe& a) {
  Fe t = a;
  fe_normalize(t);
  const FeStorage s = fe_to_storage(t);
  Signed30 r;
  for (int i = 0; i < 9; ++i) {
    const int at = 30 * i, word = at / 64, shift = at % 64;
    std::uint64_t x = s.n[word] >> shift;
    if (shift > 34 && word < 3) x |= s.n[word + 1] << (64 - shift);
    r.v[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(x) & kM30);
  }
  return r;
}

// d (normalised into [0, p)) as a field element.
Fe from_signed30(const Signed30& d) {
  FeStorage s{};
  for (int i = 0; i < 9; ++i) {
    const int at = 30 * i, word = at / 64, shift = at % 64;
    const auto limb =
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(d.v[i]));
    s.n[word] |= limb << shift;
    if (shift > 34 && word < 3) s.n[word + 1] |= limb >> (64 - shift);
  }
  return fe_from_storage(s);
}

}  // namespace

void fe_inv(Fe& r, const Fe& a) {
  Signed30 g = to_signed30(a);
  Signed30 d = {{0, 0, 0, 0, 0, 0, 0, 0, 0}};
  Signed30 e = {{1, 0, 0, 0, 0, 0, 0, 0, 0}};
  Signed30 f = kModulus;
  std::int32_t eta = -1;
  for (int i = 0; i < 20; ++i) {
    Trans2x2 tr;
    eta = divsteps_30(eta, static_cast<std::uint32_t>(f.v[0]),
                      static_cast<std::uint32_t>(g.v[0]), tr);
    update_de_30(d, e, tr);
    update_fg_30(9, f, g, tr);
  }
  // Now f = ±1 and d = ±a^-1 (d = 0 for a = 0).
  normalize_30(d, f.v[8]);
  r = from_signed30(d);
}

void fe_inv_vartime(Fe& r, const Fe& a) {
  Signed30 g = to_signed30(a);
  Signed30 d = {{0, 0, 0, 0, 0, 0, 0, 0, 0}};
  Signed30 e = {{1, 0, 0, 0, 0, 0, 0, 0, 0}};
  Signed30 f = kModulus;
  int len = 9;
  std::int32_t eta = -1;
  const auto is_zero = [](const Signed30& x, int n) {
    std::int32_t any = 0;
    for (int j = 0; j < n; ++j) any |= x.v[j];
    return any == 0;
  };
  // Batches of 30 divsteps until g = 0 (at once for a = 0).
  while (!is_zero(g, 9)) {
    Trans2x2 tr;
    eta = divsteps_30_vartime(eta, static_cast<std::uint32_t>(f.v[0]),
                              static_cast<std::uint32_t>(g.v[0]), tr);
    update_de_30(d, e, tr);
    update_fg_30(len, f, g, tr);
    if (is_zero(g, len)) break;
    // Drop the top limb of f and g once both are 0 or -1 there.
    const std::int32_t fn = f.v[len - 1], gn = g.v[len - 1];
    std::int32_t cond = (len - 2) >> 31;
    cond |= fn ^ (fn >> 31);
    cond |= gn ^ (gn >> 31);
    if (cond == 0) {
      f.v[len - 2] =
          static_cast<std::int32_t>(static_cast<std::uint32_t>(f.v[len - 2]) |
                                    (static_cast<std::uint32_t>(fn) << 30));
      g.v[len - 2] =
          static_cast<std::int32_t>(static_cast<std::uint32_t>(g.v[len - 2]) |
                                    (static_cast<std::uint32_t>(gn) << 30));
      --len;
    }
  }
  // Now f = ±1 and d = ±a^-1 (d = 0 for a = 0).
  normalize_30(d, f.v[len - 1]);
  r = from_signed30(d);
}

#else  // QUORV_LIMB32

using util::i128;

struct Signed62 {
  std::int64_t v[5];
};

struct Trans2x2 {
  std::int64_t u, v, q, r;
};

constexpr std::uint64_t kM62 = ~std::uint64_t{0} >> 2;
// p = 2^256 - 0x1000003D1 in signed 62-bit limbs, and p^-1 mod 2^62.
constexpr Signed62 kModulus = {{-0x1000003D1LL, 0, 0, 0, 256}};
constexpr std::uint64_t kModulusInv62 = 0x27C7F6E22DDACACFULL;

// 62 divsteps on the low bits of f (odd) and g; returns the new eta
// (= -delta).
std::int64_t divsteps_62_vartime(std::int64_t eta, std::uint64_t f0,
                                 std::uint64_t g0, Trans2x2& t) {
  std::uint64_t u = 1, v = 0, q = 0, r = 1;
  std::uint64_t f = f0, g = g0, m, w;
  int i = 62, limit, zeros;
  for (;;) {
    // Zeros at the bottom of g are divsteps that only halve g (a sentinel
    // bit stops the count at i).
    zeros = __builtin_ctzll(g | (~std::uint64_t{0} << i));
    g >>= zeros;
    u <<= zeros;
    v <<= zeros;
    eta -= zeros;
    i -= zeros;
    if (i == 0) break;
    // With eta negative, negate it and replace (f, g) by (g, -f).
    if (eta < 0) {
      std::uint64_t tmp;
      eta = -eta;
      tmp = f, f = g, g = 0 - tmp;
      tmp = u, u = q, q = 0 - tmp;
      tmp = v, v = r, r = 0 - tmp;
      // Cancel up to 6 bits of g (no more than i, and no more than eta + 1,
      // after which the sign of eta flips again).
      limit = (static_cast<int>(eta) + 1) > i ? i : (static_cast<int>(eta) + 1);
      m = (~std::uint64_t{0} >> (64 - limit)) & 63u;
      // -g/f mod 64, with f^-1 = f(2 - f^2) mod 64.
      w = (f * g * (f * f - 2)) & m;
    } else {
      // Up to 4 bits here, where eta tends to be small.
      limit = (static_cast<int>(eta) + 1) > i ? i : (static_cast<int>(eta) + 1);
      m = (~std::uint64_t{0} >> (64 - limit)) & 15u;
      // f^-1 mod 16 = f + (((f + 1) & 4) << 1).
      w = f + (((f + 1) & 4) << 1);
      w = (0 - w * g) & m;
    }
    g += f * w;
    q += u * w;
    r += v * w;
  }
  t.u = static_cast<std::int64_t>(u);
  t.v = static_cast<std::int64_t>(v);
  t.q = static_cast<std::int64_t>(q);
  t.r = static_cast<std::int64_t>(r);
  return eta;
}

// 59 divsteps on the low bits of f (odd) and g, in constant time: every
// step runs, and its two choices (whether g is odd, whether zeta < 0) act
// through masks. zeta = -(delta + 1/2). The matrix starts at 8 (2^3) so that
// after 59 steps it is scaled by 2^62, as update_de_62 and update_fg_62
// expect. (libsecp256k1's modinv64 divsteps_59.)
std::int64_t divsteps_59(std::int64_t zeta, std::uint64_t f0, std::uint64_t g0,
                         Trans2x2& t) {
  std::uint64_t u = 8, v = 0, q = 0, r = 8;
  std::uint64_t f = f0, g = g0;
  for (int i = 3; i < 62; ++i) {
    // Masks for zeta < 0 and for g odd, kept opaque so that the compiler
    // cannot turn them back into branches.
    std::uint64_t m1 =
        util::ct::barrier(static_cast<std::uint64_t>(zeta >> 63));
    const std::uint64_t m2 = util::ct::barrier(0 - (g & 1));
    // x, y, z: f, u, v negated where zeta < 0; added to g, q, r where g is
    // odd.
    const std::uint64_t x = (f ^ m1) - m1, y = (u ^ m1) - m1, z = (v ^ m1) - m1;
    g += x & m2;
    q += y & m2;
    r += z & m2;
    // Where both hold: zeta becomes -zeta - 2 (else zeta - 1), and the new
    // g, q, r are added to f, u, v (f takes the old g).
    m1 &= m2;
    zeta = (zeta ^ static_cast<std::int64_t>(m1)) - 1;
    f += g & m1;
    u += q & m1;
    v += r & m1;
    g >>= 1;
    u <<= 1;
    v <<= 1;
  }
  t.u = static_cast<std::int64_t>(u);
  t.v = static_cast<std::int64_t>(v);
  t.q = static_cast<std::int64_t>(q);
  t.r = static_cast<std::int64_t>(r);
  return zeta;
}

// [d, e] = t·[d, e] / 2^62 mod p, keeping them in (-2p, p).
void update_de_62(Signed62& d, Signed62& e, const Trans2x2& t) {
  const std::int64_t d0 = d.v[0], e0 = e.v[0];
  const std::int64_t u = t.u, v = t.v, q = t.q, r = t.r;
  // md, me: the multiples of p to add, starting from [u, q] when d is
  // negative and [v, r] when e is.
  const std::int64_t sd = d.v[4] >> 63, se = e.v[4] >> 63;
  std::int64_t md = (u & sd) + (v & se);
  std::int64_t me = (q & sd) + (r & se);
  i128 cd = i128{u} * d0 + i128{v} * e0;
  i128 ce = i128{q} * d0 + i128{r} * e0;
  // Make the low 62 bits of t·[d, e] + p·[md, me] zero.
  md -= static_cast<std::int64_t>(
      (kModulusInv62 * static_cast<std::uint64_t>(cd) +
       static_cast<std::uint64_t>(md)) &
      kM62);
  me -= static_cast<std::int64_t>(
      (kModulusInv62 * static_cast<std::uint64_t>(ce) +
       static_cast<std::uint64_t>(me)) &
      kM62);
  cd += i128{kModulus.v[0]} * md;
  ce += i128{kModulus.v[0]} * me;
  cd >>= 62;
  ce >>= 62;
  // Limbs 1 to 3 of p are zero; limb 4 joins the last column.
  for (std::size_t i = 1; i < 5; ++i) {
    cd += i128{u} * d.v[i] + i128{v} * e.v[i];
    ce += i128{q} * d.v[i] + i128{r} * e.v[i];
    if (i == 4) {
      cd += i128{kModulus.v[4]} * md;
      ce += i128{kModulus.v[4]} * me;
    }
    d.v[i - 1] =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(cd) & kM62);
    e.v[i - 1] =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(ce) & kM62);
    cd >>= 62;
    ce >>= 62;
  }
  d.v[4] = static_cast<std::int64_t>(cd);
  e.v[4] = static_cast<std::int64_t>(ce);
}

// [f, g] = t·[f, g] / 2^62 over the first len limbs. Constant-time for a
// given len (the variable-time inversion shortens len as f and g shrink).
void update_fg_62(int len, Signed62& f, Signed62& g, const Trans2x2& t) {
  const std::int64_t u = t.u, v = t.v, q = t.q, r = t.r;
  std::int64_t fi = f.v[0], gi = g.v[0];
  i128 cf = i128{u} * fi + i128{v} * gi;
  i128 cg = i128{q} * fi + i128{r} * gi;
  cf >>= 62;
  cg >>= 62;
  for (int i = 1; i < len; ++i) {
    fi = f.v[i];
    gi = g.v[i];
    cf += i128{u} * fi + i128{v} * gi;
    cg += i128{q} * fi + i128{r} * gi;
    f.v[i - 1] =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(cf) & kM62);
    g.v[i - 1] =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(cg) & kM62);
    cf >>= 62;
    cg >>= 62;
  }
  f.v[len - 1] = static_cast<std::int64_t>(cf);
  g.v[len - 1] = static_cast<std::int64_t>(cg);
}

// r (in (-2p, p)) negated when sign < 0, then brought into [0, p): add p if
// negative, negate if asked, carry, and add p once more if still negative.
void normalize_62(Signed62& r, std::int64_t sign) {
  constexpr auto m62 = static_cast<std::int64_t>(kM62);
  const auto add_p_if_negative = [&r] {
    const std::int64_t cond_add = r.v[4] >> 63;
    for (int i = 0; i < 5; ++i) r.v[i] += kModulus.v[i] & cond_add;
  };
  const auto carry = [&r] {
    for (int i = 0; i < 4; ++i) {
      r.v[i + 1] += r.v[i] >> 62;
      r.v[i] &= m62;
    }
  };
  add_p_if_negative();
  const std::int64_t cond_negate = sign >> 63;
  for (int i = 0; i < 5; ++i) r.v[i] = (r.v[i] ^ cond_negate) - cond_negate;
  carry();
  add_p_if_negative();
  carry();
}

}  // namespace

namespace {

// a (any magnitude) reduced below p, in signed 62-bit limbs via the storage
// form. Constant-time.
Signed62 to_signed62(const Fe& a) {
  Fe t = a;
  fe_normalize(t);
  const FeStorage s = fe_to_storage(t);
  const std::uint64_t* w = s.n;
  return {{static_cast<std::int64_t>(w[0] & kM62),
           static_cast<std::int64_t>(((w[0] >> 62) | (w[1] << 2)) & kM62),
           static_cast<std::int64_t>(((w[1] >> 60) | (w[2] << 4)) & kM62),
           static_cast<std::int64_t>(((w[2] >> 58) | (w[3] << 6)) & kM62),
           static_cast<std::int64_t>(w[3] >> 56)}};
}

// d (normalised into [0, p)) as a field element.
Fe from_signed62(const Signed62& d) {
  const auto l = [&](int i) { return static_cast<std::uint64_t>(d.v[i]); };
  return fe_from_storage(
      {{l(0) | (l(1) << 62), (l(1) >> 2) | (l(2) << 60),
        (l(2) >> 4) | (l(3) << 58), (l(3) >> 6) | (l(4) << 56)}});
}

}  // namespace

void fe_inv(Fe& r, const Fe& a) {
  Signed62 g = to_signed62(a);
  Signed62 d = {{0, 0, 0, 0, 0}};
  Signed62 e = {{1, 0, 0, 0, 0}};
  Signed62 f = kModulus;
  std::int64_t zeta = -1;
  // Ten batches of 59 divsteps, 590 in all, always: enough for any 256-bit
  // input to bring g to 0, after which the steps change nothing.
  for (int i = 0; i < 10; ++i) {
    Trans2x2 tr;
    zeta = divsteps_59(zeta, static_cast<std::uint64_t>(f.v[0]),
                       static_cast<std::uint64_t>(g.v[0]), tr);
    update_de_62(d, e, tr);
    update_fg_62(5, f, g, tr);
  }
  // Now f = ±1 and d = ±a^-1 (d = 0 for a = 0).
  normalize_62(d, f.v[4]);
  r = from_signed62(d);
}

void fe_inv_vartime(Fe& r, const Fe& a) {
  Signed62 g = to_signed62(a);
  Signed62 d = {{0, 0, 0, 0, 0}};
  Signed62 e = {{1, 0, 0, 0, 0}};
  Signed62 f = kModulus;
  int len = 5;
  std::int64_t eta = -1;
  // Batches of 62 divsteps until g = 0 (at once for a = 0).
  while ((g.v[0] | g.v[1] | g.v[2] | g.v[3] | g.v[4]) != 0) {
    Trans2x2 tr;
    eta = divsteps_62_vartime(eta, static_cast<std::uint64_t>(f.v[0]),
                              static_cast<std::uint64_t>(g.v[0]), tr);
    update_de_62(d, e, tr);
    update_fg_62(len, f, g, tr);
    if (g.v[0] == 0) {
      std::int64_t cond = 0;
      for (int j = 1; j < len; ++j) cond |= g.v[j];
      if (cond == 0) break;
    }
    // Drop the top limb of f and g once both are 0 or -1 there.
    const std::int64_t fn = f.v[len - 1], gn = g.v[len - 1];
    std::int64_t cond = (static_cast<std::int64_t>(len) - 2) >> 63;
    cond |= fn ^ (fn >> 63);
    cond |= gn ^ (gn >> 63);
    if (cond == 0) {
      f.v[len - 2] =
          static_cast<std::int64_t>(static_cast<std::uint64_t>(f.v[len - 2]) |
                                    (static_cast<std::uint64_t>(fn) << 62));
      g.v[len - 2] =
          static_cast<std::int64_t>(static_cast<std::uint64_t>(g.v[len - 2]) |
                                    (static_cast<std::uint64_t>(gn) << 62));
      --len;
    }
  }
  // Now f = ±1 and d = ±a^-1 (d = 0 for a = 0).
  normalize_62(d, f.v[len - 1]);
  r = from_signed62(d);
}

#endif  // QUORV_LIMB32

}  // namespace QUORV_LIMB_NAMESPACE
}  // namespace crypto::secp256k1::detail
