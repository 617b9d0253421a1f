// SPDX-License-Identifier: MIT
// The batch products' rounds and tables on lanes (vector/group.h): the same
// operations in the same rounds as the portable code of straus.cpp, but for
// the tables' 2^64·P, which the lanes reach by Jacobian doublings.
#include <algorithm>
#include <memory>
#include <utility>

#include "crypto/secp256k1/vector/group.h"
#include "crypto/secp256k1/vector/lanes.h"

namespace crypto::secp256k1::vector {

using detail::Ge;
using detail::PointTables;
using detail::Stream;

namespace {

// Row r of the lanes' plan (AffineLanes::begin_round): one word per lane,
// the table entry's address and flags of stream k's operation r, a
// doubling, or nothing (past the stream's end and past the streams).
void plan_row(const std::vector<Stream>& streams, std::size_t r,
              std::uint64_t* row, std::size_t width) {
  const std::size_t n = streams.size();
  for (std::size_t k = 0; k < width; ++k) {
    if (k >= n || r >= streams[k].ops.size()) {
      row[k] = kPlanNone;
      continue;
    }
    const Stream& s = streams[k];
    const std::uint16_t code = s.ops[r];
    // Arithmetic, not branches, on the kind of operation and its flags
    // (coin tosses to a branch predictor): a doubling reads entry 0 of table
    // 0 (always present) and masks the word away.
    const std::uint64_t dbl = code == detail::kDoubleCode ? 1 : 0;
    const std::uint64_t keep = dbl - 1;
    const detail::TableRef& t =
        s.tables[(code >> detail::kCodeTableShift) & keep];
    const auto address = reinterpret_cast<std::uintptr_t>(
        t.entries[((code >> 1) & detail::kCodeEntries) & keep].x.n);
    const std::uint64_t add =
        address | (std::uint64_t{code & 1u} * kPlanNegate);
    row[k] = (add & keep) | (dbl * kPlanDouble);
  }
}

// One doubling in Jacobian coordinates (secp256k1 has a = 0): A = X², B =
// Y², C = B², D = 2((X + B)² - A - C), E = 3A, X' = E² - 2D,
// Y' = E(D - X') - 8C, Z' = 2YZ. Five squarings and two products, no
// inversion; a finite point of this curve never doubles to infinity.
template <std::size_t N>
QUORV_LANES_INLINE void jacobian_double(Fe8 (&x)[N], Fe8 (&y)[N], Fe8 (&z)[N]) {
  // Each step for all N points before the next, so that their chains of
  // dependent products interleave in the instruction stream.
  Fe8 a[N], b[N], c[N], d[N], e[N], x3[N];
#pragma GCC unroll 4
  for (std::size_t k = 0; k < N; ++k) {
    a[k] = fe8_sqr(x[k]);
    b[k] = fe8_sqr(y[k]);
  }
#pragma GCC unroll 4
  for (std::size_t k = 0; k < N; ++k) {
    c[k] = fe8_sqr(b[k]);
    const Fe8 t = fe8_sqr(fe8_carry(fe8_add(x[k], b[k])));
    const Fe8Loose d_half = fe8_sub(fe8_sub(t, a[k]), c[k]);
    d[k] = fe8_carry(fe8_add(d_half, d_half));
    e[k] = fe8_carry(fe8_mul3(a[k]));
  }
#pragma GCC unroll 4
  for (std::size_t k = 0; k < N; ++k)
    x3[k] = fe8_carry(fe8_sub(fe8_sub(fe8_sqr(e[k]), d[k]), d[k]));
#pragma GCC unroll 4
  for (std::size_t k = 0; k < N; ++k) {
    const Fe8 c2 = fe8_carry(fe8_mul2(c[k]));
    const Fe8 c8 = fe8_carry(fe8_mul2(fe8_carry(fe8_mul2(c2))));
    z[k] = fe8_carry(fe8_mul2(fe8_mul(y[k], z[k])));
    y[k] =
        fe8_carry(fe8_sub(fe8_mul(e[k], fe8_carry(fe8_sub(d[k], x3[k]))), c8));
    x[k] = x3[k];
  }
}

// (x, y, z) of every group doubled 64 times, a few groups interleaved so
// that their doublings overlap.
QUORV_LANES_TARGET void double64(FeLanes* x, FeLanes* y, FeLanes* z,
                                 std::size_t groups) {
  constexpr std::size_t kBlock = 2;
  for (std::size_t g0 = 0; g0 < groups; g0 += kBlock) {
    const std::size_t nb = std::min(kBlock, groups - g0);
    Fe8 X[kBlock], Y[kBlock], Z[kBlock];
    for (std::size_t b = 0; b < kBlock; ++b) {
      const std::size_t g = g0 + (b < nb ? b : 0);
      X[b] = fe8_load(x[g]);
      Y[b] = fe8_load(y[g]);
      Z[b] = fe8_load(z[g]);
    }
    for (int d = 0; d < 64; ++d) jacobian_double(X, Y, Z);
    for (std::size_t b = 0; b < nb; ++b) {
      fe8_store(x[g0 + b], X[b]);
      fe8_store(y[g0 + b], Y[b]);
      fe8_store(z[g0 + b], Z[b]);
    }
  }
}

// 2^64·P for every point: the doublings on lanes in Jacobian coordinates,
// then one normalisation for all.
std::vector<Ge> shift64(std::span<const Point> points) {
  const std::size_t m = points.size();
  const std::size_t groups = (m + kLanes - 1) / kLanes;
  std::vector<FeLanes> x(groups), y(groups), z(groups);
  for (std::size_t g = 0; g < groups; ++g) {
    // Lanes past m double G, a valid finite point, and are dropped.
    for (std::size_t l = 0; l < kLanes; ++l) {
      const std::size_t i = g * kLanes + l < m ? g * kLanes + l : 0;
      const Ge p = detail::ge_from_point(points[i]);
      fe_to_lane(x[g], l, p.x);
      fe_to_lane(y[g], l, p.y);
      fe_to_lane(z[g], l, detail::fe_from_int(1));
    }
  }
  double64(x.data(), y.data(), z.data(), groups);
  std::vector<detail::Gej> jac(m);
  for (std::size_t i = 0; i < m; ++i)
    jac[i] = {fe_from_lane(x[i / kLanes], i % kLanes),
              fe_from_lane(y[i / kLanes], i % kLanes),
              fe_from_lane(z[i / kLanes], i % kLanes), false};
  std::vector<Ge> out(m);
  std::vector<detail::Fe> scratch(m);
  detail::gej_normalize_all_vartime(jac.data(), out.data(), m, scratch.data());
  return out;
}

}  // namespace

// Each round's row of words is made from the streams while the round before
// runs, so a round reads one row in order and gathers its addends eight at
// a time.
void run_streams(const std::vector<Stream>& streams, std::vector<Ge>& acc) {
  const std::size_t n = streams.size();
  AffineLanes state(n);
  const std::size_t width = state.groups() * kLanes;
  std::size_t rounds = 0;
  for (const Stream& s : streams) rounds = std::max(rounds, s.ops.size());
  const auto rows = std::make_unique_for_overwrite<std::uint64_t[]>(2 * width);
  std::uint64_t* row = rows.get();
  std::uint64_t* next = rows.get() + width;
  if (rounds > 0) plan_row(streams, 0, row, width);
  for (std::size_t r = 0; r < rounds; ++r) {
    const bool more = r + 1 < rounds;
    if (more) plan_row(streams, r + 1, next, width);
    lanes_round(state, row, more ? next : nullptr);
    std::swap(row, next);
  }
  acc.clear();
  acc.reserve(n);
  for (std::size_t k = 0; k < n; ++k) acc.push_back(state.get(k));
}

// The accumulators are kept lane-major throughout and the entries stored
// eight at a time.
void build_point_tables(std::span<const Point> points, PointTables& out) {
  constexpr std::size_t n = PointTables::kCount;
  const std::size_t m = points.size();
  AffineLanes base(2 * m);
  const std::vector<Ge> shifted = shift64(points);
  for (std::size_t i = 0; i < m; ++i) {
    base.set(i, detail::ge_from_point(points[i]));
    base.set(m + i, shifted[i]);
  }
  const std::size_t groups = base.groups();
  const std::vector<std::uint8_t> none(groups, 0), all(groups, 0xFF);
  AffineLanes step = base;
  lanes_round(step, all.data(), none.data(), nullptr, nullptr);
  AffineLanes acc = std::move(base);
  for (std::size_t j = 0;; ++j) {
    for (std::size_t g = 0; g < groups; ++g) {
      std::uint64_t* slots[kLanes] = {};
      std::uint64_t* beta_slots[kLanes] = {};
      for (std::size_t l = 0; l < kLanes; ++l) {
        const std::size_t k = g * kLanes + l;
        if (k < 2 * m) {
          const std::size_t at =
              (k % m) * PointTables::kPerPoint + (k / m) * n + j;
          slots[l] = out.odd[at].x.n;
          beta_slots[l] = out.beta[at].x.n;
        }
      }
      acc.store_entries(g, slots, beta_slots);
    }
    if (j + 1 == n) break;
    lanes_round(acc, none.data(), all.data(), step.x(), step.y());
  }
}

}  // namespace crypto::secp256k1::vector
