// The batch products' rounds and tables on lanes (vector/group.h): the same
// operations in the same rounds as the portable code of straus.cpp.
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
    const detail::TableRef& t = s.tables[(code >> 8) & keep];
    const auto address = reinterpret_cast<std::uintptr_t>(
        t.entries[((code >> 1) & 127) & keep].x.n);
    const std::uint64_t add =
        address | (std::uint64_t{code & 1u} * kPlanNegate);
    row[k] = (add & keep) | (dbl * kPlanDouble);
  }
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
  for (std::size_t i = 0; i < m; ++i) {
    const Ge p = detail::ge_from_point(points[i]);
    base.set(i, p);
    base.set(m + i, p);
  }
  const std::size_t groups = base.groups();
  const std::vector<std::uint8_t> none(groups, 0), all(groups, 0xFF);
  std::vector<std::uint8_t> upper(groups, 0);
  for (std::size_t k = m; k < 2 * m; ++k)
    upper[k / kLanes] =
        static_cast<std::uint8_t>(upper[k / kLanes] | (1u << (k % kLanes)));
  for (int d = 0; d < 64; ++d)
    lanes_round(base, upper.data(), none.data(), nullptr, nullptr);
  AffineLanes step = base;
  lanes_round(step, all.data(), none.data(), nullptr, nullptr);
  AffineLanes acc = base;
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
