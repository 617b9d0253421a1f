// SPDX-License-Identifier: MIT
// The batch work on many Ed25519 points (the contract of crypto/curve.h):
// the ring check's products over many commitments, the sum of a list and the
// decoding of a list (variable time, public data only), and the
// constant-time fixed-base products of secret scalars that generation makes.
// Callers outside this curve reach batch work through this header only.
//
// Each operation runs on eight AVX-512 IFMA lanes (crypto/ed25519/vector)
// where lanes_in_use() holds (never in a build without them, QUORV_LANES
// off), else on the portable code of point.h; both give the same points.
// batch.cpp is the only code of the curve that asks which (util/cpu.h).
//
// FixedBase and PointTables are read-only once built, so they may be shared
// by threads.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "crypto/curve.h"
#include "crypto/ed25519/fixed_tables.h"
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

// A fixed public point with the parts its user asks for: the constant-time
// rows (FixedBaseCt, about 510 group operations and one inversion), the
// variable-time tables (FixedBaseVartime, about 450, and on a processor with
// the lanes the lanes' table, about 520 more), or both.
class FixedBase {
 public:
  FixedBase(const Point& p, Tables tables);
  // The variable-time tables from words computed ahead of time (words() of
  // a FixedBaseVartime of p and wide_words() of a FixedBase of p), which
  // must outlive this one: read-only data of the program.
  struct Kept {
    std::span<const FixedBaseVartime::Word, FixedBaseVartime::kWords> vartime;
    std::span<const std::uint64_t, detail::kWideTableWords> wide;
  };
  FixedBase(const Point& p, const Kept& kept);
  ~FixedBase();
  FixedBase(const FixedBase&) = delete;
  FixedBase& operator=(const FixedBase&) = delete;

  const Point& point() const { return point_; }
  Tables tables() const { return tables_; }
  // The portable variable-time tables (a fatal stop if not built).
  const FixedBaseVartime& vartime() const;
  // The lanes' table as words, the kept or computed ones (computed here if
  // this processor has no lanes; any processor). Needs the variable-time
  // tables.
  std::vector<std::uint64_t> wide_words() const;

 private:
  friend struct detail::BatchAccess;

  Point point_;
  Tables tables_;
  std::unique_ptr<const FixedBaseCt> ct_;
  std::unique_ptr<const FixedBaseVartime> vartime_;
  std::vector<std::uint64_t> wide_own_;
  std::span<const std::uint64_t> wide_;
#if QUORV_LANES
  std::unique_ptr<const vector::WideTable> lanes_;
#endif
};

// The tables of several public points for Batch::lincomb_vartime: one
// PointTablesVartime each on the portable path, the lanes' tables otherwise
// (about 200 group operations per point either way). The path is chosen
// here, once, and the products over these tables take it. With an arena the
// lanes' tables take their memory from it (room(points.size()) bytes of it;
// the portable tables take none).
class PointTables {
 public:
  explicit PointTables(std::span<const Point> points,
                       util::PageArena* arena = nullptr);
  static std::size_t room(std::size_t n);
  ~PointTables();
  PointTables(const PointTables&) = delete;
  PointTables& operator=(const PointTables&) = delete;

  std::size_t size() const { return size_; }
  bool on_lanes() const;

 private:
  friend struct detail::BatchAccess;

  std::size_t size_;
  std::vector<PointTablesVartime> portable_;
#if QUORV_LANES
  std::unique_ptr<const vector::RingTables> lanes_;
#endif
};

// The operations of the contract. Every span of one call has the same size
// (else a fatal stop).
struct Batch {
  using Point = ed25519::Point;
  using Scalar = ed25519::Scalar;
  using Bytes = std::array<std::uint8_t, 32>;
  using FixedBase = ed25519::FixedBase;
  using PointTables = ed25519::PointTables;
  using Product = Point;
  using Term = Point;
  using Total = Point;

  // Whether the operations take the vector lanes (the processor has them
  // and the portable path is not forced). Cheap.
  static bool lanes_in_use();

  // B with its constant-time rows, and B with its variable-time tables
  // (kept in the sources), each built on first use (thread-safe).
  static const FixedBase& generator_ct();
  static const FixedBase& generator_vartime();

  // out[k] = s[k]·A; out[k] = a[k]·A + b[k]·B; out[k] = a[k]·A +
  // add[k]·addend[k] (add[k] in {0, 1}, the addends public): constant-time
  // in every scalar and add[k], and the same points as FixedBaseCt::mul
  // gives (on the lanes eight products side by side, every table row
  // scanned in full for every lane). A and B need their constant-time rows.
  static void mul_ct(const FixedBase& A, std::span<const Scalar> s,
                     std::span<Point> out);
  static void mul2_ct(const FixedBase& A, std::span<const Scalar> a,
                      const FixedBase& B, std::span<const Scalar> b,
                      std::span<Point> out);
  static void mul_add_ct(const FixedBase& A, std::span<const Scalar> a,
                         std::span<const Point> addend,
                         std::span<const std::uint8_t> add,
                         std::span<Point> out);

  // out[k] = a[k]·A + c[k]·P_k and out[k] = a[k]·A + b[k]·B + c[k]·P_k for
  // every point P_k of P, on the path P was built for. A and B need their
  // variable-time tables. Variable time.
  static void lincomb_vartime(const FixedBase& A, std::span<const Scalar> a,
                              const PointTables& P, std::span<const Scalar> c,
                              std::span<Point> out);
  static void lincomb_vartime(const FixedBase& A, std::span<const Scalar> a,
                              const FixedBase& B, std::span<const Scalar> b,
                              const PointTables& P, std::span<const Scalar> c,
                              std::span<Point> out);

  // out[i] = points[i].compress(), with one inversion. Constant-time.
  static void compress_batch(std::span<const Point> points,
                             std::span<Bytes> out) {
    ed25519::compress_batch(points, out);
  }

  // The identity plus every point, in any order (the group is commutative).
  // Variable time.
  static Point sum_vartime(std::span<const Point> points);

  // out[i] = Point::decompress_vartime(in[i]) for every i. Variable time.
  static void decode_batch_vartime(std::span<const Bytes> in,
                                   std::span<std::optional<Point>> out);
};

static_assert(BatchCurve<Batch>);

}  // namespace crypto::ed25519
