// SPDX-License-Identifier: MIT
// The batch work on many Ed25519 points: the ring check's products over many
// commitments, the sum of a list and the decoding of a list (variable time,
// public data only), and the constant-time fixed-base products of secret
// scalars that generation makes (mul_batch). Callers outside this curve
// reach batch work through this header only.
//
// Each function runs on eight AVX-512 IFMA lanes (crypto/ed25519/vector)
// where lanes_in_use() holds (never in a build without them, QUORV_LANES
// off), else on the portable code of point.h; both
// give the same points. This is the only code of the curve that asks which
// (util/cpu.h).
//
//   FixedBaseBatchVartime    a fixed public point prepared for the products.
//   PointTablesBatchVartime  many public points, each prepared for a product.
//
// Tables are read-only after construction (the lanes' table of a fixed point
// is built once, thread-safe, on its first product on the lanes), so they may
// be shared by threads.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "crypto/ed25519/point.h"
#include "crypto/ed25519/scalar.h"
#include "util/pages.h"

namespace crypto::ed25519 {

namespace vector {
class WideTable;
struct RingTables;
}  // namespace vector

namespace detail {
struct BatchAccess;
}  // namespace detail

// Whether the functions here take the vector lanes (the processor has them
// and the portable path is not forced). Cheap.
bool lanes_in_use();

// A fixed public point for lincomb_batch_vartime: its FixedBaseVartime (the
// portable products) and, on the first product that takes the lanes, the
// lanes' table (about 520 group operations and one inversion; 123 KB).
class FixedBaseBatchVartime {
 public:
  // Builds the point's FixedBaseVartime.
  explicit FixedBaseBatchVartime(const Point& p);
  // Uses `portable`, which must outlive this table.
  explicit FixedBaseBatchVartime(const FixedBaseVartime& portable);
  // The same with the lanes' table computed ahead of time: `lane_words`, the
  // lane_words() of a table of the same point, which must outlive this one
  // (the tests compare the tables kept in the sources with the computed
  // ones).
  static constexpr std::size_t kLaneWords = 4 * 129 * 15;
  FixedBaseBatchVartime(const FixedBaseVartime& portable,
                        std::span<const std::uint64_t, kLaneWords> lane_words);
  // The lanes' table as words (computed here if it was not given; any
  // processor).
  std::vector<std::uint64_t> lane_words() const;
  ~FixedBaseBatchVartime();
  FixedBaseBatchVartime(const FixedBaseBatchVartime&) = delete;
  FixedBaseBatchVartime& operator=(const FixedBaseBatchVartime&) = delete;

  const Point& point() const { return portable_->point(); }
  const FixedBaseVartime& portable() const { return *portable_; }

 private:
  friend struct detail::BatchAccess;

  std::unique_ptr<const FixedBaseVartime> own_;
  const FixedBaseVartime* portable_;
  const std::uint64_t* lane_words_ = nullptr;
#if QUORV_LANES
  mutable std::once_flag lanes_once_;
  mutable std::unique_ptr<const vector::WideTable> lanes_;
#endif
};

// The table of B for the batch products, on base_vartime_table(); built on
// first use (thread-safe).
const FixedBaseBatchVartime& base_batch_vartime_table();

// The tables of several public points for lincomb_batch_vartime: one
// PointTablesVartime each on the portable path, the lanes' tables otherwise
// (about 200 group operations per point either way). The path is chosen
// here, once. With an arena the lanes' tables take their memory from it
// (room(points.size()) bytes of it; the portable tables take none).
class PointTablesBatchVartime {
 public:
  explicit PointTablesBatchVartime(std::span<const Point> points,
                                   util::PageArena* arena = nullptr);
  static std::size_t room(std::size_t n);
  ~PointTablesBatchVartime();
  PointTablesBatchVartime(const PointTablesBatchVartime&) = delete;
  PointTablesBatchVartime& operator=(const PointTablesBatchVartime&) = delete;

  std::size_t size() const { return size_; }

 private:
  friend struct detail::BatchAccess;

  std::size_t size_;
  std::vector<PointTablesVartime> portable_;
#if QUORV_LANES
  std::unique_ptr<const vector::RingTables> lanes_;
#endif
};

// out[k] = lincomb_vartime(A, a[k], P_k, c[k]) and
// out[k] = lincomb_vartime(A, a[k], B, b[k], P_k, c[k]) for every point P_k
// of P. All spans have P.size() entries (else a fatal stop). Variable time.
void lincomb_batch_vartime(const FixedBaseBatchVartime& A,
                           std::span<const Scalar> a,
                           const PointTablesBatchVartime& P,
                           std::span<const Scalar> c, std::span<Point> out);
void lincomb_batch_vartime(const FixedBaseBatchVartime& A,
                           std::span<const Scalar> a,
                           const FixedBaseBatchVartime& B,
                           std::span<const Scalar> b,
                           const PointTablesBatchVartime& P,
                           std::span<const Scalar> c, std::span<Point> out);

// out[k] = A.mul(s[k]) for every k: constant-time in every s[k], and the
// same points as A.mul gives (on the lanes eight products side by side,
// every table row scanned in full for every lane). The spans have the same
// size (else a fatal stop). Generation's fixed-base products of secrets.
void mul_batch(const FixedBaseCt& A, std::span<const Scalar> s,
               std::span<Point> out);

// The identity plus every point, in any order (the group is commutative).
// Variable time.
Point sum_vartime(std::span<const Point> points);

// out[i] = Point::decompress_vartime(in[i]) for every i. The spans have the
// same size (else a fatal stop). Variable time.
void decompress_batch_vartime(std::span<const std::array<std::uint8_t, 32>> in,
                              std::span<std::optional<Point>> out);

}  // namespace crypto::ed25519
