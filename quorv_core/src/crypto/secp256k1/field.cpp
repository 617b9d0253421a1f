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

void fe_inv(Fe& r, const Fe& a) {
  // a^(p-2). The exponent's binary form has runs of ones of lengths 223, 22,
  // 2 and 1 (twice); 2^k - 1 powers are built for k in {1, 2, 3, 6, 9, 11,
  // 22, 44, 88, 176, 220, 223} and joined with a fixed sequence of
  // squarings, so the work does not depend on a.
  Fe x2, x3, x6, x9, x11, x22, x44, x88, x176, x220, x223, t;
  sqr(x2, a);
  mul(x2, x2, a);
  sqr(x3, x2);
  mul(x3, x3, a);
  fe_sqr_n(x6, x3, 3);
  mul(x6, x6, x3);
  fe_sqr_n(x9, x6, 3);
  mul(x9, x9, x3);
  fe_sqr_n(x11, x9, 2);
  mul(x11, x11, x2);
  fe_sqr_n(x22, x11, 11);
  mul(x22, x22, x11);
  fe_sqr_n(x44, x22, 22);
  mul(x44, x44, x22);
  fe_sqr_n(x88, x44, 44);
  mul(x88, x88, x44);
  fe_sqr_n(x176, x88, 88);
  mul(x176, x176, x88);
  fe_sqr_n(x220, x176, 44);
  mul(x220, x220, x44);
  fe_sqr_n(x223, x220, 3);
  mul(x223, x223, x3);
  fe_sqr_n(t, x223, 23);
  mul(t, t, x22);
  fe_sqr_n(t, t, 5);
  mul(t, t, a);
  fe_sqr_n(t, t, 3);
  mul(t, t, x2);
  fe_sqr_n(t, t, 2);
  mul(r, t, a);
}

}  // namespace crypto::secp256k1::detail
