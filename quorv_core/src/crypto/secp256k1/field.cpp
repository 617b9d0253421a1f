// SPDX-License-Identifier: MIT
// The constant-time exponentiations of the field: the inversion and the square
// root by fixed addition chains (the variable-time inversion is safegcd.cpp).
#include "crypto/secp256k1/field.h"

namespace crypto::secp256k1::detail {
inline namespace QUORV_LIMB_NAMESPACE {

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

}  // namespace QUORV_LIMB_NAMESPACE
}  // namespace crypto::secp256k1::detail
