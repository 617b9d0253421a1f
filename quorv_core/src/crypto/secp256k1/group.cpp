// SPDX-License-Identifier: MIT
// The out-of-line operations of group.h: the curve check, the normalisation
// of many Jacobian points and the affine batch round.
#include "crypto/secp256k1/group.h"

#include "diagnostics/fatal.h"

namespace crypto::secp256k1::detail {

std::uint64_t ge_is_on_curve(const Fe& x, const Fe& y) {
  Fe lhs, rhs;
  fe_sqr(lhs, y);
  fe_sqr(rhs, x);
  fe_mul(rhs, rhs, x);
  fe_add(rhs, fe_from_int(7));
  // The product has magnitude 1 and adding 7 makes it 2, hence the bound given here. The sum below
  // is then y² - (x³ + 7), which is zero exactly on the curve.
  fe_negate(rhs, rhs, 2);
  fe_add(lhs, rhs);
  return fe_normalizes_to_zero(lhs);
}

Point point_from_ge_vartime(const Ge& g) {
  diagnostics::expect(!g.infinity && ge_is_on_curve(g.x, g.y) == 1,
                      "secp256k1 point not on the curve");
  return PointAccess::make(g);
}

void gej_normalize_all_vartime(const Gej* a, Ge* out, std::size_t n,
                               Fe* scratch) {
  // scratch[i] = product of the z of the finite points before i.
  Fe acc = fe_from_int(1);
  for (std::size_t i = 0; i < n; ++i) {
    // A point at infinity may have z = 0, which would turn the whole product, and so every
    // inverse, into zero. Its scratch slot stays unwritten and the second loop does not read it.
    if (a[i].infinity) continue;
    scratch[i] = acc;
    fe_mul(acc, acc, a[i].z);
  }
  Fe inv;
  fe_inv_vartime(inv, acc);
  // Walking backwards, inv is the inverse of the product of the finite z up to k. With z = 2, 3, 5
  // the scratch is 1, 2, 6 and inv starts at 1/30: k = 2 gets 6/30 = 1/5 and leaves 1/6 for k = 1.
  for (std::size_t k = n; k-- > 0;) {
    if (a[k].infinity) {
      out[k].x = fe_from_int(0);
      out[k].y = fe_from_int(0);
      out[k].infinity = true;
      continue;
    }
    Fe zi, zi2, zi3;
    fe_mul(zi, inv, scratch[k]);  // 1 / z_k
    fe_mul(inv, inv, a[k].z);     // 1 / (z_0 ... z_{k-1})
    fe_sqr(zi2, zi);
    fe_mul(zi3, zi2, zi);
    Ge r;
    fe_mul(r.x, a[k].x, zi2);
    fe_mul(r.y, a[k].y, zi3);
    fe_normalize(r.x);
    fe_normalize(r.y);
    r.infinity = false;
    out[k] = r;
  }
}

void affine_round_vartime(Ge* acc, const std::uint8_t* op, const Ge* addend,
                          std::size_t n, RoundScratch& s) {
  s.resize(n);
  Fe chain = fe_from_int(1);
  bool any = false;
  for (std::size_t k = 0; k < n; ++k) {
    std::uint8_t kind = op[k];
    Ge& a = acc[k];
    if (kind == kOpDouble) {
      if (a.infinity) {
        kind = kOpNone;
      } else {
        s.den[k] = a.y;
        fe_mul_int(s.den[k], 2);
      }
    } else if (kind == kOpAdd) {
      const Ge& e = addend[k];
      if (e.infinity) {
        kind = kOpNone;
      } else if (a.infinity) {
        a = e;
        // The addend's y may have magnitude 2, while accumulators must keep magnitude 1.
        fe_normalize_weak(a.y);
        kind = kOpNone;
      } else {
        fe_negate(s.den[k], a.x, 1);
        fe_add(s.den[k], e.x);
        // Equal x means the same point or its negative. The zero difference must not enter the
        // chain, since it would spoil every lane.
        if (fe_normalizes_to_zero_vartime(s.den[k])) {
          Fe dy;
          fe_negate(dy, a.y, 1);
          fe_add(dy, e.y);
          if (fe_normalizes_to_zero_vartime(dy)) {
            kind = kOpDouble;
            s.den[k] = a.y;
            fe_mul_int(s.den[k], 2);
          } else {
            a.infinity = true;
            kind = kOpNone;
          }
        }
      }
    }
    s.kind[k] = kind;
    if (kind != kOpNone) {
      // Saved before this lane's own denominator is multiplied in, so that the backward pass can
      // isolate its inverse.
      s.prefix[k] = chain;
      fe_mul(chain, chain, s.den[k]);
      any = true;
    }
  }
  if (!any) return;
  Fe inv;
  fe_inv_vartime(inv, chain);
  for (std::size_t k = n; k-- > 0;) {
    if (s.kind[k] == kOpNone) continue;
    Ge& a = acc[k];
    Fe d_inv, lambda, t, x3, y3;
    fe_mul(d_inv, inv, s.prefix[k]);
    fe_mul(inv, inv, s.den[k]);
    // Tests the stored kind, not op, because the first pass may have turned an addition into a
    // doubling.
    if (s.kind[k] == kOpAdd) {
      const Ge& e = addend[k];
      fe_negate(t, a.y, 1);
      fe_add(t, e.y);
      fe_mul(lambda, t, d_inv);  // (y2 - y1) / (x2 - x1)
      ge_from_slope(x3, y3, lambda, a.x, a.y, e.x);
    } else {
      fe_sqr(t, a.x);
      fe_mul_int(t, 3);
      fe_mul(lambda, t, d_inv);  // 3x² / 2y
      ge_from_slope(x3, y3, lambda, a.x, a.y, a.x);
    }
    a.x = x3;
    a.y = y3;
  }
}

}  // namespace crypto::secp256k1::detail
