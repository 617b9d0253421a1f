// The choice between the lanes and the portable code for batch.h: the one
// place of this curve that asks util::cpu. In a build without the lanes
// (QUORV_LANES off: every processor but x86-64) only the portable code is
// compiled here.
#include "crypto/ed25519/batch/batch.h"

#include "crypto/ed25519/fixed_tables.h"
#include "diagnostics/fatal.h"
#include "util/cpu.h"
#include "util/published.h"
#if QUORV_LANES
#include "crypto/ed25519/vector/lanes.h"
#include "crypto/ed25519/vector/lanes_ct.h"
#endif

namespace crypto::ed25519 {

namespace detail {

struct BatchAccess {
#if QUORV_LANES
  static const vector::WideTable& lanes(const FixedBaseBatchVartime& b) {
    std::call_once(b.lanes_once_, [&] {
      if (b.lane_words_ != nullptr)
        b.lanes_ = std::make_unique<const vector::WideTable>(
            std::span<const std::uint64_t, vector::kWideWords>(
                b.lane_words_, vector::kWideWords));
      else
        b.lanes_ = std::make_unique<const vector::WideTable>(b.point());
    });
    return *b.lanes_;
  }
  static const vector::RingTables* lanes(const PointTablesBatchVartime& t) {
    return t.lanes_.get();
  }
#endif
  static const std::vector<PointTablesVartime>& portable(
      const PointTablesBatchVartime& t) {
    return t.portable_;
  }
};

}  // namespace detail

using detail::BatchAccess;

bool lanes_in_use() { return QUORV_LANES && util::cpu::vector_lanes_enabled(); }

FixedBaseBatchVartime::FixedBaseBatchVartime(const Point& p)
    : own_(std::make_unique<const FixedBaseVartime>(p)),
      portable_(own_.get()) {}

FixedBaseBatchVartime::FixedBaseBatchVartime(const FixedBaseVartime& portable)
    : portable_(&portable) {}

FixedBaseBatchVartime::FixedBaseBatchVartime(
    const FixedBaseVartime& portable,
    std::span<const std::uint64_t, kLaneWords> lane_words)
    : portable_(&portable), lane_words_(lane_words.data()) {
  static_assert(kLaneWords == detail::kBLaneWordCount);
}

// The words given, else computed by the portable group code: the same on
// every processor, lanes or not.
std::vector<std::uint64_t> FixedBaseBatchVartime::lane_words() const {
  if (lane_words_ != nullptr)
    return std::vector<std::uint64_t>(lane_words_, lane_words_ + kLaneWords);
  return detail::wide_table_words_vartime(point());
}

FixedBaseBatchVartime::~FixedBaseBatchVartime() = default;

const FixedBaseBatchVartime& base_batch_vartime_table() {
  // Computed ahead of time (fixed_tables.h).
  static constinit util::Published<FixedBaseBatchVartime> table;
  return table.get([] {
    return FixedBaseBatchVartime(base_vartime_table(), detail::kBLaneWords);
  });
}

std::size_t PointTablesBatchVartime::room([[maybe_unused]] std::size_t n) {
#if QUORV_LANES
  if (lanes_in_use()) return vector::RingTables::room(n);
#endif
  return 0;
}

PointTablesBatchVartime::PointTablesBatchVartime(
    std::span<const Point> points, [[maybe_unused]] util::PageArena* arena)
    : size_(points.size()) {
#if QUORV_LANES
  if (lanes_in_use()) {
    lanes_ = std::make_unique<const vector::RingTables>(points, arena);
    return;
  }
#endif
  portable_.reserve(points.size());
  for (const Point& p : points) portable_.emplace_back(p);
}

PointTablesBatchVartime::~PointTablesBatchVartime() = default;

// The tables of P decide the path: tables built on the lanes are used on the
// lanes, the portable ones on the portable path.
void lincomb_batch_vartime(const FixedBaseBatchVartime& A,
                           std::span<const Scalar> a,
                           const PointTablesBatchVartime& P,
                           std::span<const Scalar> c, std::span<Point> out) {
  const std::size_t n = P.size();
  diagnostics::expect(a.size() == n && c.size() == n && out.size() == n,
                      "lincomb_batch_vartime: sizes differ");
#if QUORV_LANES
  if (const vector::RingTables* lanes = BatchAccess::lanes(P)) {
    vector::lincomb(BatchAccess::lanes(A), a, *lanes, c, out);
    return;
  }
#endif
  const auto& tables = BatchAccess::portable(P);
  for (std::size_t k = 0; k < n; ++k)
    out[k] = lincomb_vartime(A.portable(), a[k], tables[k], c[k]);
}

void lincomb_batch_vartime(const FixedBaseBatchVartime& A,
                           std::span<const Scalar> a,
                           const FixedBaseBatchVartime& B,
                           std::span<const Scalar> b,
                           const PointTablesBatchVartime& P,
                           std::span<const Scalar> c, std::span<Point> out) {
  const std::size_t n = P.size();
  diagnostics::expect(
      a.size() == n && b.size() == n && c.size() == n && out.size() == n,
      "lincomb_batch_vartime: sizes differ");
#if QUORV_LANES
  if (const vector::RingTables* lanes = BatchAccess::lanes(P)) {
    vector::lincomb(BatchAccess::lanes(A), a, BatchAccess::lanes(B), b, *lanes,
                    c, out);
    return;
  }
#endif
  const auto& tables = BatchAccess::portable(P);
  for (std::size_t k = 0; k < n; ++k)
    out[k] = lincomb_vartime(A.portable(), a[k], B.portable(), b[k], tables[k],
                             c[k]);
}

void mul_batch(const FixedBaseCt& A, std::span<const Scalar> s,
               std::span<Point> out) {
  diagnostics::expect(s.size() == out.size(), "mul_batch: sizes differ");
#if QUORV_LANES
  if (lanes_in_use()) {
    vector::mul_ct(A.rows(), s, out);
    return;
  }
#endif
  for (std::size_t k = 0; k < s.size(); ++k) out[k] = A.mul(s[k]);
}

Point sum_vartime(std::span<const Point> points) {
#if QUORV_LANES
  if (lanes_in_use()) return vector::sum(points);
#endif
  Point total = Point::identity();
  for (const Point& p : points) total = total + p;
  return total;
}

void decompress_batch_vartime(std::span<const std::array<std::uint8_t, 32>> in,
                              std::span<std::optional<Point>> out) {
  diagnostics::expect(in.size() == out.size(),
                      "decompress_batch_vartime: sizes differ");
#if QUORV_LANES
  if (lanes_in_use()) {
    vector::decompress(in, out);
    return;
  }
#endif
  for (std::size_t i = 0; i < in.size(); ++i)
    out[i] = Point::decompress_vartime(in[i]);
}

}  // namespace crypto::ed25519
