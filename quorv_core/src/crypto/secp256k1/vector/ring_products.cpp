// The batch products' rounds and tables on lanes (vector/group.h): the same
// operations in the same rounds as the portable code of straus.cpp.
#include <algorithm>

#include "crypto/secp256k1/vector/group.h"
#include "crypto/secp256k1/vector/lanes.h"

namespace crypto::secp256k1::vector {

using detail::Ge;
using detail::PointTables;
using detail::Stream;

// The streams are first laid out round by round, one word per lane (the
// table entry's address and flags), so that a round reads one row in order
// and gathers its addends eight at a time.
void run_streams(const std::vector<Stream>& streams, std::vector<Ge>& acc) {
  const std::size_t n = streams.size();
  AffineLanes state(n);
  const std::size_t width = state.groups() * kLanes;
  std::size_t rounds = 0;
  for (const Stream& s : streams) rounds = std::max(rounds, s.ops.size());
  std::vector<std::uint64_t> plan(rounds * width, kPlanNone);
  // Eight streams at a time, so that each round's words of a group fill
  // one cache line together.
  for (std::size_t g = 0; g * kLanes < n; ++g) {
    for (std::size_t r = 0; r < rounds; ++r) {
      std::uint64_t* row = &plan[r * width + g * kLanes];
      for (std::size_t j = 0; j < kLanes; ++j) {
        const std::size_t k = g * kLanes + j;
        if (k >= n || r >= streams[k].ops.size()) continue;
        const Stream& s = streams[k];
        const std::uint16_t code = s.ops[r];
        if (code == detail::kDoubleCode) {
          row[j] = kPlanDouble;
          continue;
        }
        const detail::TableRef& t = s.tables[code >> 8];
        row[j] = plan_add(t.entries[(code >> 1) & 127].x.n, (code & 1) != 0,
                          t.lambda);
      }
    }
  }
  for (std::size_t r = 0; r < rounds; ++r)
    lanes_round(state, &plan[r * width],
                r + 1 < rounds ? &plan[(r + 1) * width] : nullptr);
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
  out.odd.resize(m * PointTables::kPerPoint);
  AffineLanes acc = base;
  for (std::size_t j = 0;; ++j) {
    for (std::size_t g = 0; g < groups; ++g) {
      std::uint64_t* slots[kLanes] = {};
      for (std::size_t l = 0; l < kLanes; ++l) {
        const std::size_t k = g * kLanes + l;
        if (k < 2 * m)
          slots[l] =
              out.odd[(k % m) * PointTables::kPerPoint + (k / m) * n + j].x.n;
      }
      acc.store_entries(g, slots);
    }
    if (j + 1 == n) break;
    lanes_round(acc, none.data(), all.data(), step.x(), step.y());
  }
}

}  // namespace crypto::secp256k1::vector
