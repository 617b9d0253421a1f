// The choice between the lanes and the portable code for batch.h.
#include "crypto/ed25519/batch/batch.h"

#include "crypto/ed25519/vector/lanes.h"
#include "diagnostics/fatal.h"
#include "util/cpu.h"

namespace crypto::ed25519 {

namespace detail {

struct LaneAccess {
  static vector::WideTable wide(const FixedBaseVartime& b) {
    return b.wide_vartime();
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

using detail::LaneAccess;

PointTablesBatchVartime::PointTablesBatchVartime(std::span<const Point> points)
    : size_(points.size()) {
  if (util::cpu::vector_lanes_enabled()) {
    lanes_ = std::make_unique<const vector::RingTables>(points);
    return;
  }
  portable_.reserve(points.size());
  for (const Point& p : points) portable_.emplace_back(p);
}

PointTablesBatchVartime::~PointTablesBatchVartime() = default;

void lincomb_batch_vartime(const FixedBaseVartime& A, std::span<const Scalar> a,
                           const PointTablesBatchVartime& P,
                           std::span<const Scalar> c, std::span<Point> out) {
  const std::size_t n = P.size();
  diagnostics::expect(a.size() == n && c.size() == n && out.size() == n,
                      "lincomb_batch_vartime: sizes differ");
  if (const vector::RingTables* lanes = LaneAccess::lanes(P)) {
    vector::lincomb(LaneAccess::wide(A), a, *lanes, c, out);
    return;
  }
  const auto& tables = LaneAccess::portable(P);
  for (std::size_t k = 0; k < n; ++k)
    out[k] = lincomb_vartime(A, a[k], tables[k], c[k]);
}

void lincomb_batch_vartime(const FixedBaseVartime& A, std::span<const Scalar> a,
                           const FixedBaseVartime& B, std::span<const Scalar> b,
                           const PointTablesBatchVartime& P,
                           std::span<const Scalar> c, std::span<Point> out) {
  const std::size_t n = P.size();
  diagnostics::expect(
      a.size() == n && b.size() == n && c.size() == n && out.size() == n,
      "lincomb_batch_vartime: sizes differ");
  if (const vector::RingTables* lanes = LaneAccess::lanes(P)) {
    vector::lincomb(LaneAccess::wide(A), a, LaneAccess::wide(B), b, *lanes, c,
                    out);
    return;
  }
  const auto& tables = LaneAccess::portable(P);
  for (std::size_t k = 0; k < n; ++k)
    out[k] = lincomb_vartime(A, a[k], B, b[k], tables[k], c[k]);
}

Point sum_vartime(std::span<const Point> points) {
  if (util::cpu::vector_lanes_enabled()) return vector::sum(points);
  Point total = Point::identity();
  for (const Point& p : points) total = total + p;
  return total;
}

void decompress_batch_vartime(std::span<const std::array<std::uint8_t, 32>> in,
                              std::span<std::optional<Point>> out) {
  diagnostics::expect(in.size() == out.size(),
                      "decompress_batch_vartime: sizes differ");
  if (util::cpu::vector_lanes_enabled()) {
    vector::decompress(in, out);
    return;
  }
  for (std::size_t i = 0; i < in.size(); ++i)
    out[i] = Point::decompress_vartime(in[i]);
}

}  // namespace crypto::ed25519
