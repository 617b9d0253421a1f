// The choice between the lanes and the portable code for batch.h: the one
// place of this curve that asks util::cpu.
#include "crypto/ed25519/batch/batch.h"

#include "crypto/ed25519/fixed_tables.h"
#include "crypto/ed25519/vector/lanes.h"
#include "crypto/ed25519/vector/lanes_ct.h"
#include "diagnostics/fatal.h"
#include "util/cpu.h"
#include "util/published.h"

namespace crypto::ed25519 {

namespace detail {

struct BatchAccess {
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
  static const std::vector<PointTablesVartime>& portable(
      const PointTablesBatchVartime& t) {
    return t.portable_;
  }
};

}  // namespace detail

using detail::BatchAccess;

bool lanes_in_use() { return util::cpu::vector_lanes_enabled(); }

FixedBaseBatchVartime::FixedBaseBatchVartime(const Point& p)
    : own_(std::make_unique<const FixedBaseVartime>(p)),
      portable_(own_.get()) {}

FixedBaseBatchVartime::FixedBaseBatchVartime(const FixedBaseVartime& portable)
    : portable_(&portable) {}

FixedBaseBatchVartime::FixedBaseBatchVartime(
    const FixedBaseVartime& portable,
    std::span<const std::uint64_t, kLaneWords> lane_words)
    : portable_(&portable), lane_words_(lane_words.data()) {
  static_assert(kLaneWords == vector::kWideWords &&
                kLaneWords == detail::kBLaneWordCount);
}

std::vector<std::uint64_t> FixedBaseBatchVartime::lane_words() const {
  const auto words = BatchAccess::lanes(*this).words();
  return std::vector<std::uint64_t>(words.begin(), words.end());
}

FixedBaseBatchVartime::~FixedBaseBatchVartime() = default;

const FixedBaseBatchVartime& base_batch_vartime_table() {
  // Computed ahead of time (fixed_tables.h).
  static constinit util::Published<FixedBaseBatchVartime> table;
  return table.get([] {
    return FixedBaseBatchVartime(base_vartime_table(), detail::kBLaneWords);
  });
}

std::size_t PointTablesBatchVartime::room(std::size_t n) {
  return lanes_in_use() ? vector::RingTables::room(n) : 0;
}

PointTablesBatchVartime::PointTablesBatchVartime(std::span<const Point> points,
                                                 util::PageArena* arena)
    : size_(points.size()) {
  if (lanes_in_use()) {
    lanes_ = std::make_unique<const vector::RingTables>(points, arena);
    return;
  }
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
  if (const vector::RingTables* lanes = BatchAccess::lanes(P)) {
    vector::lincomb(BatchAccess::lanes(A), a, *lanes, c, out);
    return;
  }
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
  if (const vector::RingTables* lanes = BatchAccess::lanes(P)) {
    vector::lincomb(BatchAccess::lanes(A), a, BatchAccess::lanes(B), b, *lanes,
                    c, out);
    return;
  }
  const auto& tables = BatchAccess::portable(P);
  for (std::size_t k = 0; k < n; ++k)
    out[k] = lincomb_vartime(A.portable(), a[k], B.portable(), b[k], tables[k],
                             c[k]);
}

void mul_batch(const FixedBaseCt& A, std::span<const Scalar> s,
               std::span<Point> out) {
  diagnostics::expect(s.size() == out.size(), "mul_batch: sizes differ");
  if (lanes_in_use()) {
    vector::mul_ct(A.rows(), s, out);
    return;
  }
  for (std::size_t k = 0; k < s.size(); ++k) out[k] = A.mul(s[k]);
}

Point sum_vartime(std::span<const Point> points) {
  if (lanes_in_use()) return vector::sum(points);
  Point total = Point::identity();
  for (const Point& p : points) total = total + p;
  return total;
}

void decompress_batch_vartime(std::span<const std::array<std::uint8_t, 32>> in,
                              std::span<std::optional<Point>> out) {
  diagnostics::expect(in.size() == out.size(),
                      "decompress_batch_vartime: sizes differ");
  if (lanes_in_use()) {
    vector::decompress(in, out);
    return;
  }
  for (std::size_t i = 0; i < in.size(); ++i)
    out[i] = Point::decompress_vartime(in[i]);
}

}  // namespace crypto::ed25519
