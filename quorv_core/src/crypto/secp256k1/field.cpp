#include "crypto/secp256k1/field.h"

namespace crypto::secp256k1::detail {

namespace {

// Out-of-line forms for the exponentiations, which are one long dependency
// chain: inlining would buy nothing there but code size.
__attribute__((noinline)) void mul(Fe& r, const Fe& a, const Fe& b) {
  fe_mul(r, a, b);
}

__attribute__((noinline)) void sqr(Fe& r, const Fe& a) { fe_sqr(r, a); }

}  // namespace

void fe_sqr_n(Fe& r, const Fe& a, int k) {
  sqr(r, a);
  for (int i = 1; i < k; ++i) sqr(r, r);
}

namespace {

// The powers a^(2^k - 1) for k = 2, 22 and 223 that both exponentiations
// below start from, by a fixed sequence of squarings and multiplications.
struct PowerChain {
  Fe x2, x22, x223;
};

PowerChain power_chain(const Fe& a) {
  PowerChain c;
  Fe x3, x6, x9, x11, x44, x88, x176, x220;
  sqr(c.x2, a);
  mul(c.x2, c.x2, a);
  sqr(x3, c.x2);
  mul(x3, x3, a);
  fe_sqr_n(x6, x3, 3);
  mul(x6, x6, x3);
  fe_sqr_n(x9, x6, 3);
  mul(x9, x9, x3);
  fe_sqr_n(x11, x9, 2);
  mul(x11, x11, c.x2);
  fe_sqr_n(c.x22, x11, 11);
  mul(c.x22, c.x22, x11);
  fe_sqr_n(x44, c.x22, 22);
  mul(x44, x44, c.x22);
  fe_sqr_n(x88, x44, 44);
  mul(x88, x88, x44);
  fe_sqr_n(x176, x88, 88);
  mul(x176, x176, x88);
  fe_sqr_n(x220, x176, 44);
  mul(x220, x220, x44);
  fe_sqr_n(c.x223, x220, 3);
  mul(c.x223, c.x223, x3);
  return c;
}

}  // namespace

void fe_inv(Fe& r, const Fe& a) {
  // a^(p-2). The exponent's binary form has runs of ones of lengths 223, 22,
  // 2 and 1 (twice); 2^k - 1 powers are built for k in {1, 2, 3, 6, 9, 11,
  // 22, 44, 88, 176, 220, 223} and joined with a fixed sequence of
  // squarings, so the work does not depend on a.
  const PowerChain c = power_chain(a);
  Fe t;
  fe_sqr_n(t, c.x223, 23);
  mul(t, t, c.x22);
  fe_sqr_n(t, t, 5);
  mul(t, t, a);
  fe_sqr_n(t, t, 3);
  mul(t, t, c.x2);
  fe_sqr_n(t, t, 2);
  mul(r, t, a);
}

std::uint64_t fe_sqrt(Fe& r, const Fe& a) {
  // a^((p+1)/4), a square root when there is one (p = 3 mod 4). The
  // exponent's binary form has runs of ones of lengths 223, 22 and 2; the
  // same 2^k - 1 powers as the inversion build it.
  const PowerChain c = power_chain(a);
  Fe t;
  fe_sqr_n(t, c.x223, 23);
  mul(t, t, c.x22);
  fe_sqr_n(t, t, 6);
  mul(t, t, c.x2);
  fe_sqr_n(r, t, 2);
  // Whether r² = a.
  Fe check, neg;
  sqr(check, r);
  fe_negate(neg, a, 8);
  fe_add(check, neg);
  return fe_normalizes_to_zero(check);
}

// --- Variable-time inversion ----------------------------------------------
//
// The safegcd algorithm of Bernstein and Yang ("Fast constant-time gcd
// computation and modular inversion", 2019) in the variable-time form of
// libsecp256k1's modinv64: batches of 62 divsteps on the low bits of f and g
// give a 2x2 transition matrix, which is then applied to the full-size f, g
// and to the coefficients d, e. Numbers are signed, in five 62-bit limbs.

namespace {

__extension__ typedef __int128 i128;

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
std::int64_t divsteps_62_var(std::int64_t eta, std::uint64_t f0,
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

// [f, g] = t·[f, g] / 2^62 over the first len limbs.
void update_fg_62_var(int len, Signed62& f, Signed62& g, const Trans2x2& t) {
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

// r (in (-2p, p)) negated when sign < 0, then brought into [0, p).
void normalize_62(Signed62& r, std::int64_t sign) {
  const auto m62 = static_cast<std::int64_t>(kM62);
  std::int64_t r0 = r.v[0], r1 = r.v[1], r2 = r.v[2], r3 = r.v[3], r4 = r.v[4];
  std::int64_t cond_add = r4 >> 63;
  r0 += kModulus.v[0] & cond_add;
  r1 += kModulus.v[1] & cond_add;
  r2 += kModulus.v[2] & cond_add;
  r3 += kModulus.v[3] & cond_add;
  r4 += kModulus.v[4] & cond_add;
  const std::int64_t cond_negate = sign >> 63;
  r0 = (r0 ^ cond_negate) - cond_negate;
  r1 = (r1 ^ cond_negate) - cond_negate;
  r2 = (r2 ^ cond_negate) - cond_negate;
  r3 = (r3 ^ cond_negate) - cond_negate;
  r4 = (r4 ^ cond_negate) - cond_negate;
  r1 += r0 >> 62;
  r0 &= m62;
  r2 += r1 >> 62;
  r1 &= m62;
  r3 += r2 >> 62;
  r2 &= m62;
  r4 += r3 >> 62;
  r3 &= m62;
  cond_add = r4 >> 63;
  r0 += kModulus.v[0] & cond_add;
  r1 += kModulus.v[1] & cond_add;
  r2 += kModulus.v[2] & cond_add;
  r3 += kModulus.v[3] & cond_add;
  r4 += kModulus.v[4] & cond_add;
  r1 += r0 >> 62;
  r0 &= m62;
  r2 += r1 >> 62;
  r1 &= m62;
  r3 += r2 >> 62;
  r2 &= m62;
  r4 += r3 >> 62;
  r3 &= m62;
  r.v[0] = r0, r.v[1] = r1, r.v[2] = r2, r.v[3] = r3, r.v[4] = r4;
}

}  // namespace

void fe_inv_var(Fe& r, const Fe& a) {
  Fe t = a;
  fe_normalize_var(t);
  // To 62-bit limbs via the four 64-bit words.
  const std::uint64_t a0 = t.n[0] | (t.n[1] << 52),
                      a1 = (t.n[1] >> 12) | (t.n[2] << 40),
                      a2 = (t.n[2] >> 24) | (t.n[3] << 28),
                      a3 = (t.n[3] >> 36) | (t.n[4] << 16);
  Signed62 g = {{static_cast<std::int64_t>(a0 & kM62),
                 static_cast<std::int64_t>(((a0 >> 62) | (a1 << 2)) & kM62),
                 static_cast<std::int64_t>(((a1 >> 60) | (a2 << 4)) & kM62),
                 static_cast<std::int64_t>(((a2 >> 58) | (a3 << 6)) & kM62),
                 static_cast<std::int64_t>(a3 >> 56)}};
  Signed62 d = {{0, 0, 0, 0, 0}};
  Signed62 e = {{1, 0, 0, 0, 0}};
  Signed62 f = kModulus;
  int len = 5;
  std::int64_t eta = -1;
  // Batches of 62 divsteps until g = 0 (at once for a = 0).
  while ((g.v[0] | g.v[1] | g.v[2] | g.v[3] | g.v[4]) != 0) {
    Trans2x2 tr;
    eta = divsteps_62_var(eta, static_cast<std::uint64_t>(f.v[0]),
                          static_cast<std::uint64_t>(g.v[0]), tr);
    update_de_62(d, e, tr);
    update_fg_62_var(len, f, g, tr);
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
  const auto w = [&](int i) { return static_cast<std::uint64_t>(d.v[i]); };
  const std::uint64_t b0 = w(0) | (w(1) << 62), b1 = (w(1) >> 2) | (w(2) << 60),
                      b2 = (w(2) >> 4) | (w(3) << 58),
                      b3 = (w(3) >> 6) | (w(4) << 56);
  r.n[0] = b0 & kFeMask52;
  r.n[1] = (b0 >> 52) | ((b1 << 12) & kFeMask52);
  r.n[2] = (b1 >> 40) | ((b2 << 24) & kFeMask52);
  r.n[3] = (b2 >> 28) | ((b3 << 36) & kFeMask52);
  r.n[4] = b3 >> 16;
  fe_set_magnitude(r, 1, true);
}

}  // namespace crypto::secp256k1::detail
