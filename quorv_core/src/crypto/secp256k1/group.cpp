#include "crypto/secp256k1/group.h"

namespace crypto::secp256k1::detail {

void gej_normalize_all_var(const Gej* a, Ge* out, std::size_t n, Fe* scratch) {
  // scratch[i] = product of the z of the finite points before i.
  Fe acc = fe_from_int(1);
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i].infinity) continue;
    scratch[i] = acc;
    fe_mul(acc, acc, a[i].z);
  }
  Fe inv;
  fe_inv_var(inv, acc);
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
    fe_normalize_var(r.x);
    fe_normalize_var(r.y);
    r.infinity = false;
    out[k] = r;
  }
}

}  // namespace crypto::secp256k1::detail
