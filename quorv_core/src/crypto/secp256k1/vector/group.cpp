// SPDX-License-Identifier: MIT
#include "crypto/secp256k1/vector/group.h"

namespace crypto::secp256k1::vector {

AffineLanes::AffineLanes(std::size_t n)
    : n_(n),
      x_((n + kLanes - 1) / kLanes),
      y_(x_.size()),
      den_(x_.size()),
      prefix_(x_.size()),
      inf_(x_.size(), 0xFF),
      dbl_(x_.size()),
      add_(x_.size()),
      valid_(x_.size(), 0xFF),
      dbl_plan_(x_.size()),
      add_plan_(x_.size()),
      ex_(x_.size()),
      ey_(x_.size()) {
  if (n % kLanes != 0)
    valid_.back() = static_cast<std::uint8_t>((1u << (n % kLanes)) - 1);
  // Lanes past n stay at infinity and are never given an operation; their
  // coordinates are zero, a valid tight value.
  for (auto* v : {&x_, &y_})
    for (FeLanes& f : *v) f = FeLanes{};
}

void AffineLanes::set(std::size_t k, const Ge& p) {
  const std::size_t g = k / kLanes, lane = k % kLanes;
  fe_to_lane(x_[g], lane, p.x);
  fe_to_lane(y_[g], lane, p.y);
  const auto bit = static_cast<std::uint8_t>(1u << lane);
  inf_[g] =
      static_cast<std::uint8_t>(p.infinity ? inf_[g] | bit : inf_[g] & ~bit);
}

Ge AffineLanes::get(std::size_t k) const {
  const std::size_t g = k / kLanes, lane = k % kLanes;
  Ge p;
  p.x = fe_from_lane(x_[g], lane);
  p.y = fe_from_lane(y_[g], lane);
  p.infinity = ((inf_[g] >> lane) & 1) != 0;
  return p;
}

QUORV_LANES_TARGET bool AffineLanes::begin_round(const std::uint8_t* dbl,
                                                 const std::uint8_t* add,
                                                 const FeLanes* ex,
                                                 const FeLanes* ey,
                                                 detail::Fe& product) {
  const std::size_t count = groups();
  const Fe8 one = fe8_from_int(1);
  // Even and odd groups multiply onto separate chains (sixteen in all), so
  // that one group's product need not wait for the one before.
  Fe8 chain[2] = {one, one};
  bool any = false;
  for (std::size_t g = 0; g < count; ++g) {
    __mmask8 inf = inf_[g];
    // Lanes past n take no operation whatever the masks say.
    __mmask8 dm = static_cast<__mmask8>(dbl[g] & valid_[g] & ~inf);
    __mmask8 am = static_cast<__mmask8>(add[g] & valid_[g]);
    dbl_[g] = 0;
    add_[g] = 0;
    if ((dm | am) == 0) continue;
    Fe8 x = fe8_load(x_[g]), y = fe8_load(y_[g]);
    Fe8 d_add = one;
    if (am != 0) {
      const Fe8 bx = fe8_load(ex[g]), by = fe8_load(ey[g]);
      // Infinity plus a point is the point.
      const auto copy = static_cast<__mmask8>(am & inf);
      if (copy != 0) {
        x = fe8_select(copy, x, bx);
        y = fe8_select(copy, y, by);
        fe8_store(x_[g], x);
        fe8_store(y_[g], y);
        inf = static_cast<__mmask8>(inf & ~copy);
        am = static_cast<__mmask8>(am & ~copy);
      }
      d_add = fe8_carry(fe8_sub(bx, x));  // x2 - x1
      const auto same_x = static_cast<__mmask8>(fe8_is_zero(d_add) & am);
      if (same_x != 0) {
        // The same point doubles; its negation gives infinity.
        const auto same = static_cast<__mmask8>(
            fe8_is_zero(fe8_carry(fe8_sub(by, y))) & same_x);
        am = static_cast<__mmask8>(am & ~same_x);
        dm = static_cast<__mmask8>(dm | same);
        inf = static_cast<__mmask8>(inf | (same_x & ~same));
      }
      inf_[g] = inf;
    }
    if ((dm | am) == 0) continue;
    Fe8 den = fe8_select(am, one, d_add);
    if (dm != 0) den = fe8_select(dm, den, fe8_carry(fe8_mul2(y)));  // 2y
    dbl_[g] = dm;
    add_[g] = am;
    fe8_store(den_[g], den);
    fe8_store(prefix_[g], chain[g & 1]);
    chain[g & 1] = fe8_mul(chain[g & 1], den);
    any = true;
  }
  if (!any) return false;
  round_ex_ = ex;
  round_ey_ = ey;
  // The product of the sixteen chains goes out to be inverted.
  product = lanes_product(chain, chain_, swapped_);
  return true;
}

QUORV_LANES_TARGET void AffineLanes::end_round(const detail::Fe& inverse) {
  constexpr std::size_t kPair = 2;
  const std::size_t count = groups();
  const FeLanes* ex = round_ex_;
  const FeLanes* ey = round_ey_;
  const Fe8 one = fe8_from_int(1);
  Fe8 inv[2];
  lanes_inverses(inverse, chain_, swapped_, inv);

  // Each group's 1/den, in place of its prefix: the only serial part.
  for (std::size_t g = count; g-- > 0;) {
    if ((dbl_[g] | add_[g]) == 0) continue;
    fe8_store(prefix_[g], fe8_mul(inv[g & 1], fe8_load(prefix_[g])));
    inv[g & 1] = fe8_mul(inv[g & 1], fe8_load(den_[g]));
  }
  // The groups are independent from here on. They go two at a time, each
  // step written for both, so that the two groups' chains of dependent
  // products are close enough in the instruction stream to overlap; the body
  // has no branch but the doublings' (a branch splits it where the compiler
  // interleaves the two groups, which costs a third of the time). Lanes
  // without an operation keep their values through the selects, and a
  // missing second group computes on the first and stores to a scratch. A
  // group without additions reads its own coordinates in place of an addend
  // (the addends need not exist for it: the sums pass half a list).
  FeLanes scratch[2];
  for (std::size_t g0 = 0; g0 < count; g0 += kPair) {
    std::size_t g[kPair];
    FeLanes* out_x[kPair];
    FeLanes* out_y[kPair];
    __mmask8 dm[kPair], am[kPair], active[kPair];
    bool any_dbl = false;
#pragma GCC unroll 2
    for (std::size_t k = 0; k < kPair; ++k) {
      const bool here = g0 + k < count;
      g[k] = here ? g0 + k : g0;
      out_x[k] = here ? &x_[g[k]] : &scratch[0];
      out_y[k] = here ? &y_[g[k]] : &scratch[1];
      dm[k] = here ? dbl_[g[k]] : 0;
      am[k] = here ? add_[g[k]] : 0;
      active[k] = static_cast<__mmask8>(dm[k] | am[k]);
      any_dbl = any_dbl || dm[k] != 0;
    }
    Fe8 x[kPair], y[kPair], num[kPair], x2[kPair], lambda[kPair], x3[kPair],
        y3[kPair];
#pragma GCC unroll 2
    for (std::size_t k = 0; k < kPair; ++k) {
      x[k] = fe8_load(x_[g[k]]);
      y[k] = fe8_load(y_[g[k]]);
      const bool adds = am[k] != 0;
      const Fe8 bx = fe8_load(adds ? ex[g[k]] : x_[g[k]]);
      const Fe8 by = fe8_load(adds ? ey[g[k]] : y_[g[k]]);
      num[k] = fe8_select(am[k], one, fe8_carry(fe8_sub(by, y[k])));  // y2 - y1
      x2[k] = fe8_select(am[k], x[k], bx);
    }
    if (any_dbl) {
#pragma GCC unroll 2
      for (std::size_t k = 0; k < kPair; ++k)  // 3x²
        num[k] = fe8_select(dm[k], num[k], fe8_carry(fe8_mul3(fe8_sqr(x[k]))));
    }
    // x3 = λ² - x1 - x2, y3 = λ(x1 - x3) - y1.
#pragma GCC unroll 2
    for (std::size_t k = 0; k < kPair; ++k)
      lambda[k] = fe8_mul(num[k], fe8_load(prefix_[g[k]]));
#pragma GCC unroll 2
    for (std::size_t k = 0; k < kPair; ++k)
      x3[k] = fe8_carry(fe8_sub(fe8_sub(fe8_sqr(lambda[k]), x[k]), x2[k]));
#pragma GCC unroll 2
    for (std::size_t k = 0; k < kPair; ++k)
      y3[k] = fe8_carry(
          fe8_sub(fe8_mul(lambda[k], fe8_carry(fe8_sub(x[k], x3[k]))), y[k]));
#pragma GCC unroll 2
    for (std::size_t k = 0; k < kPair; ++k) {
      fe8_store(*out_x[k], fe8_select(active[k], x[k], x3[k]));
      fe8_store(*out_y[k], fe8_select(active[k], y[k], y3[k]));
    }
  }
}

QUORV_LANES_TARGET bool AffineLanes::begin_round(const std::uint64_t* plan,
                                                 const std::uint64_t* next,
                                                 detail::Fe& product) {
  const std::size_t count = groups();
  // The next round's entries are at random places in the tables: ask for
  // them now, so that they arrive while this round computes.
  if (next != nullptr) {
    for (std::size_t k = 0; k < count * kLanes; ++k)
      if (next[k] > kPlanDouble)
        _mm_prefetch(reinterpret_cast<const char*>(next[k] & ~kPlanNegate),
                     _MM_HINT_T0);
  }
  static const std::uint64_t idle[8] = {};
  const u64x8 flags = splat(kPlanNegate);
  for (std::size_t g = 0; g < count; ++g) {
    const u64x8 w = _mm512_loadu_si512(plan + g * kLanes);
    const __mmask8 dbl = _mm512_cmpeq_epi64_mask(w, splat(kPlanDouble));
    const __mmask8 add = _mm512_cmpgt_epu64_mask(w, splat(kPlanDouble));
    dbl_plan_[g] = dbl;
    add_plan_[g] = add;
    if (add == 0) continue;
    const __mmask8 negate = _mm512_test_epi64_mask(w, splat(kPlanNegate));
    alignas(64) std::uint64_t address[kLanes];
    _mm512_store_si512(address,
                       _mm512_mask_blend_epi64(
                           add, splat(reinterpret_cast<std::uintptr_t>(idle)),
                           _mm512_andnot_si512(flags, w)));
    const std::uint64_t* entry[kLanes];
    for (std::size_t k = 0; k < kLanes; ++k)
      entry[k] = reinterpret_cast<const std::uint64_t*>(address[k]);
    load_entries(entry, negate, ex_[g], ey_[g]);
  }
  return begin_round(dbl_plan_.data(), add_plan_.data(), ex_.data(), ey_.data(),
                     product);
}

QUORV_LANES_TARGET void AffineLanes::store_entries(
    std::size_t g, std::uint64_t* const (&out)[8],
    std::uint64_t* const (&beta)[8]) const {
  u64x8 words[8], rows[8];
  const Fe8 x = fe8_load(x_[g]);
  fe8_to_words(fe8_normalize(x), &words[0]);
  fe8_to_words(fe8_normalize(fe8_load(y_[g])), &words[4]);
  transpose8(words, rows);
  for (std::size_t k = 0; k < kLanes; ++k)
    if (out[k] != nullptr) _mm512_storeu_si512(out[k], rows[k]);
  fe8_to_words(fe8_normalize(fe8_mul(x, fe8_splat(detail::kBeta))), &words[0]);
  transpose8(words, rows);
  for (std::size_t k = 0; k < kLanes; ++k)
    if (out[k] != nullptr) _mm512_storeu_si512(beta[k], rows[k]);
}

QUORV_LANES_TARGET void load_entries(const std::uint64_t* const (&entry)[8],
                                     std::uint8_t negate, FeLanes& x,
                                     FeLanes& y) {
  u64x8 rows[8], words[8];
  for (int k = 0; k < 8; ++k) rows[k] = _mm512_loadu_si512(entry[k]);
  transpose8(rows, words);
  Fe8 ex = fe8_from_words(&words[0]), ey = fe8_from_words(&words[4]);
  if (negate != 0) ey = fe8_select(negate, ey, fe8_neg(ey));
  fe8_store(x, ex);
  fe8_store(y, ey);
}

}  // namespace crypto::secp256k1::vector
