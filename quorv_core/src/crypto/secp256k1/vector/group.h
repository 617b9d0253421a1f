// SPDX-License-Identifier: MIT
// The variable-time affine batch rounds of crypto/secp256k1/group.h on eight
// AVX-512 IFMA lanes (vector/field.h), for the batch products.
//
// Many independent accumulators in affine form, each taking one operation
// per round (a doubling, the addition of a finite affine point, or none),
// exactly as the portable rounds (affine_round_vartime) do: the same special
// cases (an accumulator at infinity, x1 = x2 with y1 = y2 or y1 = -y2) give
// the same points. The accumulators stay lane-major between rounds;
// accumulator k is lane k % 8 of group k / 8. Montgomery's trick runs along
// eight chains, one per lane (group g's denominators multiply onto the chains
// of the groups before it), and the chain products share one field inversion
// per round (group.h's fe_inv_vartime): a round is begin_round, the inversion
// of the product it gives, and end_round (lanes_round does all three).
//
// Variable-time: public data only. Runs only when the batch interface has
// chosen the lanes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "crypto/secp256k1/field.h"
#include "crypto/secp256k1/group.h"
#include "crypto/secp256k1/vector/field.h"

namespace crypto::secp256k1::vector {

using detail::Ge;

// The words of a plan row (AffineLanes::begin_round): an addition carries the
// entry's address (below 2^48 on x86-64) and a flag in its top bit.
inline constexpr std::uint64_t kPlanNone = 0;
inline constexpr std::uint64_t kPlanDouble = 1;
inline constexpr std::uint64_t kPlanNegate = std::uint64_t{1} << 63;

inline std::uint64_t plan_add(const std::uint64_t* entry, bool negate) {
  return reinterpret_cast<std::uintptr_t>(entry) | (negate ? kPlanNegate : 0);
}

class AffineLanes {
 public:
  // n accumulators, all at infinity.
  explicit AffineLanes(std::size_t n);

  std::size_t size() const { return n_; }
  std::size_t groups() const { return x_.size(); }

  // Accumulator k (any magnitude; carried to magnitude 1 on the way in),
  // and back with magnitude 1. A point at infinity keeps whatever
  // coordinates it had.
  void set(std::size_t k, const Ge& p);
  Ge get(std::size_t k) const;

  // The lanes of group g at infinity (lanes past size() included).
  std::uint8_t infinite(std::size_t g) const { return inf_[g]; }

  // The accumulators' coordinates, lane-major, one FeLanes per group (lanes
  // at infinity hold meaningless values).
  const FeLanes* x() const { return x_.data(); }
  const FeLanes* y() const { return y_.data(); }

  // The first half of a round. In group g, the lanes of dbl[g] double; the
  // lanes of add[g] add the finite affine point (ex[g], ey[g]) of that lane
  // (tight coordinates); the other lanes stay as they are, and so do lanes
  // past size() whatever the masks say. ex and ey may be null when no add[g]
  // has a bit set; they must stay in place until end_round. Returns false
  // when no lane has work (the round is then complete); else `product` is
  // the product of the round's denominators (nonzero, tight), whose inverse
  // end_round takes.
  QUORV_LANES_TARGET bool begin_round(const std::uint8_t* dbl,
                                      const std::uint8_t* add,
                                      const FeLanes* ex, const FeLanes* ey,
                                      detail::Fe& product);
  // begin_round with the masks and addends of a row of a plan: one word per
  // lane (groups() · 8 words, lanes past size() included), kPlanNone,
  // kPlanDouble, or plan_add() of a table entry (see load_entries). `next`,
  // if not null, is the next row, whose entries are fetched into the cache
  // meanwhile.
  QUORV_LANES_TARGET bool begin_round(const std::uint64_t* plan,
                                      const std::uint64_t* next,
                                      detail::Fe& product);
  // The second half, given the inverse of begin_round's product.
  QUORV_LANES_TARGET void end_round(const detail::Fe& inverse);

  // The accumulators of group g normalised, in the stored form of a table
  // entry (x then y, four little-endian 64-bit words each), at out[k] for
  // lane k, and with x times β at beta[k]; lanes with a null out[k] are
  // skipped. Those lanes must be finite.
  QUORV_LANES_TARGET void store_entries(std::size_t g,
                                        std::uint64_t* const (&out)[8],
                                        std::uint64_t* const (&beta)[8]) const;

 private:
  std::size_t n_;
  std::vector<FeLanes> x_, y_, den_, prefix_;
  std::vector<std::uint8_t> inf_, dbl_, add_, valid_;
  std::vector<std::uint8_t> dbl_plan_, add_plan_;
  std::vector<FeLanes> ex_, ey_;
  // Between begin_round and end_round: the round's addends and the partial
  // products of the lanes' butterfly (see invert_lanes).
  const FeLanes* round_ex_ = nullptr;
  const FeLanes* round_ey_ = nullptr;
  FeLanes chain_[2], swapped_[3];
};

// The eight affine points whose x and y (four little-endian 64-bit words
// each, normalised: a table entry, detail::GeStorage) start at entry[k], into
// lane k of (x, y), y negated in the lanes of `negate`.
QUORV_LANES_TARGET void load_entries(const std::uint64_t* const (&entry)[8],
                                     std::uint8_t negate, FeLanes& x,
                                     FeLanes& y);

// One whole round: begin_round, the inversion of its product, end_round.
inline void lanes_round(AffineLanes& l, const std::uint8_t* dbl,
                        const std::uint8_t* add, const FeLanes* ex,
                        const FeLanes* ey) {
  detail::Fe product, inverse;
  if (!l.begin_round(dbl, add, ex, ey, product)) return;
  detail::fe_inv_vartime(inverse, product);
  l.end_round(inverse);
}

inline void lanes_round(AffineLanes& l, const std::uint64_t* plan,
                        const std::uint64_t* next) {
  detail::Fe product, inverse;
  if (!l.begin_round(plan, next, product)) return;
  detail::fe_inv_vartime(inverse, product);
  l.end_round(inverse);
}

}  // namespace crypto::secp256k1::vector
