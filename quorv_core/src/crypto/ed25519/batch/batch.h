// Variable-time work on many public points at once: the ring check's
// products over many commitments, the sum of a list, the decoding of a list.
//
// Each function runs on eight AVX-512 IFMA lanes (vector/lanes.h) where
// util::cpu::vector_lanes_enabled() holds, else on the portable code of
// point.h; both give the same points. Public data only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "crypto/ed25519/point.h"
#include "crypto/ed25519/scalar.h"

namespace crypto::ed25519 {

namespace vector {
struct RingTables;
}  // namespace vector

// The tables of several public points for lincomb_batch_vartime, one
// PointTablesVartime each on the portable path (about 200 group operations
// per point either way). The path is chosen here, once.
class PointTablesBatchVartime {
 public:
  explicit PointTablesBatchVartime(std::span<const Point> points);
  ~PointTablesBatchVartime();
  PointTablesBatchVartime(const PointTablesBatchVartime&) = delete;
  PointTablesBatchVartime& operator=(const PointTablesBatchVartime&) = delete;

  std::size_t size() const { return size_; }

 private:
  friend struct detail::LaneAccess;

  std::size_t size_;
  std::vector<PointTablesVartime> portable_;
  std::unique_ptr<const vector::RingTables> lanes_;
};

// out[k] = lincomb_vartime(A, a[k], P_k, c[k]) and
// out[k] = lincomb_vartime(A, a[k], B, b[k], P_k, c[k]) for every point P_k
// of P. All spans have P.size() entries (else a fatal stop). Variable time.
void lincomb_batch_vartime(const FixedBaseVartime& A, std::span<const Scalar> a,
                           const PointTablesBatchVartime& P,
                           std::span<const Scalar> c, std::span<Point> out);
void lincomb_batch_vartime(const FixedBaseVartime& A, std::span<const Scalar> a,
                           const FixedBaseVartime& B, std::span<const Scalar> b,
                           const PointTablesBatchVartime& P,
                           std::span<const Scalar> c, std::span<Point> out);

// The identity plus every point, in any order (the group is commutative).
// Variable time.
Point sum_vartime(std::span<const Point> points);

// out[i] = Point::decompress_vartime(in[i]) for every i. The spans have the
// same size (else a fatal stop). Variable time.
void decompress_batch_vartime(std::span<const std::array<std::uint8_t, 32>> in,
                              std::span<std::optional<Point>> out);

}  // namespace crypto::ed25519
