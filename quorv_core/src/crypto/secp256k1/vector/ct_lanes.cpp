// SPDX-License-Identifier: MIT
#include "crypto/secp256k1/vector/ct_lanes.h"

namespace crypto::secp256k1::vector {

namespace {

// A table word in every lane, kept a plain load: the empty asm stops the
// compiler from folding the broadcast into the blend that follows, which
// would make it a load under the lane's secret mask.
QUORV_LANES_INLINE u64x8 public_word(std::uint64_t w) {
  u64x8 v = splat(w);
  __asm__("" : "+v"(v));
  return v;
}

// The lanes whose value is 0 mod p, from the canonical form (any tight
// input), by comparisons only.
QUORV_LANES_INLINE __mmask8 ct_is_zero(const Fe8& a) {
  const Fe8 t = fe8_normalize(a);
  const u64x8 any =
      _mm512_or_si512(_mm512_or_si512(_mm512_or_si512(t.n[0], t.n[1]),
                                      _mm512_or_si512(t.n[2], t.n[3])),
                      t.n[4]);
  return _mm512_cmpeq_epi64_mask(any, _mm512_setzero_si512());
}

}  // namespace

CtRowLanes::CtRowLanes(std::size_t n, const detail::Ge& p)
    : n_(n),
      groups_((n + kLanes - 1) / kLanes),
      x_(groups_),
      y_(groups_),
      bx_(groups_),
      by_(groups_),
      den_(groups_),
      prefix_(groups_),
      use_(groups_),
      failed_(groups_),
      chain_(2),
      swapped_(3) {
  // Every lane, those past n included, starts at the same point: lanes past
  // n take no addition and are never read.
  for (std::size_t g = 0; g < groups_; ++g)
    for (std::size_t l = 0; l < kLanes; ++l) {
      fe_to_lane(x_[g], l, p.x);
      fe_to_lane(y_[g], l, p.y);
    }
}

void CtRowLanes::get(std::size_t k, Fe& x, Fe& y) const {
  x = fe_from_lane(x_[k / kLanes], k % kLanes);
  y = fe_from_lane(y_[k / kLanes], k % kLanes);
}

std::uint64_t CtRowLanes::failed(std::size_t k) const {
  return (std::uint64_t{failed_[k / kLanes]} >> (k % kLanes)) & 1u;
}

// The denominator x2 - x1 of group g (the addends in bx_, by_, the lanes in
// use_), onto chain g & 1.
QUORV_LANES_TARGET void CtRowLanes::chain_group(std::size_t g,
                                                Fe8 (&chain)[2]) {
  const Fe8 one = fe8_from_int(1);
  const Fe8 den = fe8_carry(fe8_sub(fe8_load(bx_[g]), fe8_load(x_[g])));
  const __mmask8 zero = ct_is_zero(den);
  failed_[g] = static_cast<std::uint8_t>(failed_[g] | (zero & use_[g]));
  const Fe8 d = fe8_select(zero, den, one);
  fe8_store(den_[g], d);
  fe8_store(prefix_[g], chain[g & 1]);
  chain[g & 1] = fe8_mul(chain[g & 1], d);
}

// The product of all chains goes out to be inverted (lanes_product).
QUORV_LANES_TARGET void CtRowLanes::finish_begin(const Fe8 (&chain)[2],
                                                 Fe& product) {
  product = lanes_product(chain, &chain_[0], &swapped_[0]);
}

QUORV_LANES_TARGET void CtRowLanes::begin_row(const std::uint64_t* entries,
                                              const std::int8_t* digits,
                                              const std::uint8_t* negated,
                                              Fe& product) {
  const Fe8 one = fe8_from_int(1);
  Fe8 chain[2] = {one, one};
  for (std::size_t g = 0; g < groups_; ++g) {
    const u64x8 d = _mm512_cvtepi8_epi64(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(digits + g * kLanes)));
    const u64x8 abs = _mm512_abs_epi64(d);
    // Entry 1 unless |d| selects another: d = 0 takes entry 1 too, a valid
    // point whose addition is then dropped.
    u64x8 w[kCtEntryWords];
    for (std::size_t k = 0; k < kCtEntryWords; ++k)
      w[k] = public_word(entries[k]);
    for (std::size_t j = 1; j < kCtColumns; ++j) {
      const __mmask8 hit = _mm512_cmpeq_epi64_mask(
          abs, splat(static_cast<std::uint64_t>(j + 1)));
      const std::uint64_t* e = entries + j * kCtEntryWords;
#pragma GCC unroll 8
      for (std::size_t k = 0; k < kCtEntryWords; ++k)
        w[k] = _mm512_mask_blend_epi64(hit, w[k], public_word(e[k]));
    }
    const Fe8 bx = fe8_from_words(&w[0]);
    Fe8 by = fe8_from_words(&w[4]);
    const auto negate =
        static_cast<__mmask8>(_mm512_movepi64_mask(d) ^ negated[g]);
    by = fe8_select(negate, by, fe8_neg(by));
    fe8_store(bx_[g], bx);
    fe8_store(by_[g], by);
    use_[g] = _mm512_test_epi64_mask(d, d);
    chain_group(g, chain);
  }
  finish_begin(chain, product);
}

QUORV_LANES_TARGET void CtRowLanes::begin_add(const FeLanes* x,
                                              const FeLanes* y,
                                              const std::uint8_t* use,
                                              Fe& product) {
  const Fe8 one = fe8_from_int(1);
  Fe8 chain[2] = {one, one};
  for (std::size_t g = 0; g < groups_; ++g) {
    fe8_store(bx_[g], fe8_load(x[g]));
    fe8_store(by_[g], fe8_load(y[g]));
    use_[g] = use[g];
    chain_group(g, chain);
  }
  finish_begin(chain, product);
}

QUORV_LANES_TARGET void CtRowLanes::end_row(const Fe& inverse) {
  Fe8 inv[2];
  lanes_inverses(inverse, &chain_[0], &swapped_[0], inv);
  // Each group's 1/den, in place of its prefix: the only serial part.
  for (std::size_t g = groups_; g-- > 0;) {
    fe8_store(prefix_[g], fe8_mul(inv[g & 1], fe8_load(prefix_[g])));
    inv[g & 1] = fe8_mul(inv[g & 1], fe8_load(den_[g]));
  }
  for (std::size_t g = 0; g < groups_; ++g) {
    const __mmask8 use = use_[g];
    const Fe8 x = fe8_load(x_[g]), y = fe8_load(y_[g]);
    const Fe8 bx = fe8_load(bx_[g]), by = fe8_load(by_[g]);
    // x3 = λ² - x1 - x2, y3 = λ(x1 - x3) - y1, λ = (y2 - y1) / (x2 - x1).
    const Fe8 lambda = fe8_mul(fe8_carry(fe8_sub(by, y)), fe8_load(prefix_[g]));
    const Fe8 x3 = fe8_carry(fe8_sub(fe8_sub(fe8_sqr(lambda), x), bx));
    const Fe8 y3 =
        fe8_carry(fe8_sub(fe8_mul(lambda, fe8_carry(fe8_sub(x, x3))), y));
    fe8_store(x_[g], fe8_select(use, x, x3));
    fe8_store(y_[g], fe8_select(use, y, y3));
  }
}

// A table row is its entries' words one after the other.
static_assert(sizeof(detail::GeStorage) == kCtEntryWords * 8 &&
              detail::CtTable::kColumns == kCtColumns);

// Each row with its one constant-time inversion by fe_inv: the same additions
// as the portable rows, so the same accumulators and failure flags.
void ct_rows(const detail::CtJob& job, detail::CtAccumulators& out) {
  const std::size_t n = job.a.size();
  if (n == 0) return;
  const detail::Ge& v = detail::batch_offset();
  CtRowLanes rows(n, v);
  const std::size_t groups = rows.groups(), width = groups * kLanes;
  const auto finish_row = [&](const Fe& product) {
    Fe inv;
    detail::fe_inv(inv, product);
    rows.end_row(inv);
  };
  // Row i's digits of all accumulators at digits[i * width], lanes past n
  // zero; bit k % 8 of negated[k / 8] is accumulator k's flag.
  util::SecretBuffer<std::int8_t> digits(detail::CtTable::kRows * width);
  util::SecretBuffer<std::uint8_t> flags(groups);
  const auto run_table = [&](const detail::CtTable& t,
                             std::span<const Scalar> s) {
    flags.wipe();
    {
      util::Secret<detail::Radix16> r;
      for (std::size_t k = 0; k < n; ++k) {
        detail::radix16(*r, s[k]);
        for (std::size_t i = 0; i < detail::CtTable::kRows; ++i)
          digits[i * width + k] = r->digits[i];
        flags[k / kLanes] = static_cast<std::uint8_t>(
            flags[k / kLanes] | ((r->negated & 1u) << (k % kLanes)));
      }
    }
    for (std::size_t i = 0; i < detail::CtTable::kRows; ++i) {
      Fe product;
      rows.begin_row(reinterpret_cast<const std::uint64_t*>(
                         &t.entries[i * detail::CtTable::kColumns]),
                     &digits[i * width], flags.data(), product);
      finish_row(product);
    }
  };
  run_table(*job.a_table, job.a);
  if (job.b_table != nullptr) run_table(*job.b_table, job.b);
  digits.wipe();
  if (!job.addend.empty()) {
    std::vector<FeLanes> ex(groups), ey(groups);
    flags.wipe();
    for (std::size_t k = 0; k < n; ++k) {
      const detail::Ge w = detail::ge_from_point(job.addend[k]);
      fe_to_lane(ex[k / kLanes], k % kLanes, w.x);
      fe_to_lane(ey[k / kLanes], k % kLanes, w.y);
      flags[k / kLanes] = static_cast<std::uint8_t>(
          flags[k / kLanes] | ((job.add[k] & 1u) << (k % kLanes)));
    }
    Fe product;
    rows.begin_add(ex.data(), ey.data(), flags.data(), product);
    finish_row(product);
  }
  for (std::size_t k = 0; k < n; ++k) {
    rows.get(k, out.x[k], out.y[k]);
    out.failed[k] = rows.failed(k);
  }
}

}  // namespace crypto::secp256k1::vector
