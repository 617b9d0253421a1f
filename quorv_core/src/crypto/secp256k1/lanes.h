// Internal to crypto/secp256k1: the vector lanes (vector/) joined to this
// layer's scalar types. Field elements and points go into and out of lanes,
// and a lane round gets its one scalar inversion (fe_inv_vartime) here.
// Variable-time; every function that computes needs
// util::cpu::vector_lanes_enabled().
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/secp256k1/field.h"
#include "crypto/secp256k1/group.h"
#include "crypto/secp256k1/vector/affine_lanes.h"
#include "crypto/secp256k1/vector/field_lanes.h"

namespace crypto::secp256k1::detail {

static_assert(lanes::kMask52 == kFeMask52 && lanes::kMask48 == kFeMask48 &&
              lanes::kR260 == kFeR);
static_assert(kBeta.n[0] == lanes::kBetaLimbs[0] &&
              kBeta.n[1] == lanes::kBetaLimbs[1] &&
              kBeta.n[2] == lanes::kBetaLimbs[2] &&
              kBeta.n[3] == lanes::kBetaLimbs[3] &&
              kBeta.n[4] == lanes::kBetaLimbs[4]);

// Lane k of a lane-major element (tight) as a scalar element of magnitude
// 1, and a scalar element of magnitude 1 into lane k (carried to tight form
// first).
inline Fe fe_from_lane(const lanes::FeLanes& a, std::size_t k) {
  Fe r;
  lanes::lane_get(a, k, r.n);
  fe_set_magnitude(r, 1, false);
  return r;
}

inline void fe_to_lane(lanes::FeLanes& a, std::size_t k, const Fe& v) {
  Fe t = v;
  fe_normalize_weak(t);
  lanes::lane_set(a, k, t.n);
}

inline void lanes_set(lanes::AffineLanes& l, std::size_t k, const Ge& p) {
  Fe x = p.x, y = p.y;
  fe_normalize_weak(x);
  fe_normalize_weak(y);
  l.set(k, x.n, y.n, p.infinity);
}

inline Ge lanes_get(const lanes::AffineLanes& l, std::size_t k) {
  Ge p;
  p.infinity = l.get(k, p.x.n, p.y.n);
  fe_set_magnitude(p.x, 1, false);
  fe_set_magnitude(p.y, 1, false);
  return p;
}

// The inversion between the two halves of a lane round.
inline void lanes_finish_round(lanes::AffineLanes& l,
                               const std::uint64_t (&product)[5]) {
  Fe p, inv;
  for (int i = 0; i < 5; ++i) p.n[i] = product[i];
  fe_set_magnitude(p, 1, false);
  fe_inv_vartime(inv, p);
  l.end_round(inv.n);
}

// One whole round (see AffineLanes::begin_round).
inline void lanes_round(lanes::AffineLanes& l, const std::uint8_t* dbl,
                        const std::uint8_t* add, const lanes::FeLanes* ex,
                        const lanes::FeLanes* ey) {
  std::uint64_t product[5];
  if (l.begin_round(dbl, add, ex, ey, product)) lanes_finish_round(l, product);
}

inline void lanes_round(lanes::AffineLanes& l, const std::uint64_t* plan,
                        const std::uint64_t* next) {
  std::uint64_t product[5];
  if (l.begin_round(plan, next, product)) lanes_finish_round(l, product);
}

}  // namespace crypto::secp256k1::detail
