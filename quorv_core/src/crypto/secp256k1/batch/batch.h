// SPDX-License-Identifier: MIT
// The batch work on many secp256k1 points (the contract of crypto/curve.h):
// the ring check's products, the sum of a list and the parsing of a list
// (variable time, public data only), and the constant-time batch products of
// secret scalars that generation makes. Callers outside this curve reach
// batch work through this header only.
//
// Each operation runs on eight AVX-512 IFMA lanes (crypto/secp256k1/vector)
// where lanes_in_use() holds, else on the portable code (straus.h,
// batch_ct.h, point.h); both give the same points, bytes and errors.
// batch.cpp is the only code of the curve that asks which (util/cpu.h).
//
// FixedBase and PointTables are read-only once built, so they may be shared
// by threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "crypto/curve.h"
#include "crypto/secp256k1/batch_ct.h"
#include "crypto/secp256k1/fixed_tables.h"
#include "crypto/secp256k1/point.h"
#include "crypto/secp256k1/scalar.h"
#include "util/pages.h"

namespace crypto::secp256k1 {

namespace detail {
struct FixedTable;
struct PointTables;
struct BatchAccess;
}  // namespace detail

// A fixed public point with the parts its user asks for: the constant-time
// rows (FixedBaseCt, 512 points) and the variable-time tables (odd
// multiples, width-11 NAF, of P, 2^64·P, 2^128·P and 2^192·P, the same on
// both paths; about 2,100 group operations), or both.
class FixedBase {
 public:
  FixedBase(const Point& p, Tables tables);
  // The variable-time tables from words computed ahead of time, words() of
  // a FixedBase of p, which must outlive this one: read-only data of the
  // program, used in place.
  using Kept = std::span<const std::uint64_t, detail::kFixedTableWords>;
  FixedBase(const Point& p, Kept words);
  ~FixedBase();
  FixedBase(const FixedBase&) = delete;
  FixedBase& operator=(const FixedBase&) = delete;

  const Point& point() const { return point_; }
  Tables tables() const { return tables_; }
  // The variable-time tables as words (a fatal stop if not built).
  std::vector<std::uint64_t> words() const;

 private:
  friend struct detail::BatchAccess;
  Point point_;
  Tables tables_;
  std::unique_ptr<const FixedBaseCt> ct_;
  std::unique_ptr<const detail::FixedTable> vartime_;
};

// Odd multiples (width-5 NAF) of P and 2^64·P for each of many public
// points, and those of λ·P and λ·2^64·P (x times β), built together (64
// doublings for 2^64·P, then 8 affine rounds), on the lanes or not (the same
// tables; the path is chosen here, once, and the products over these tables
// take it). A product with one of them then needs only about 64 doublings
// (the scalar is split by the endomorphism and at bit 64). Variable-time.
// With an arena the tables take their memory from it (room(points.size())
// bytes of it).
class PointTables {
 public:
  explicit PointTables(std::span<const Point> points,
                       util::PageArena* arena = nullptr);
  static std::size_t room(std::size_t n);
  ~PointTables();
  PointTables(const PointTables&) = delete;
  PointTables& operator=(const PointTables&) = delete;
  std::size_t size() const { return size_; }
  bool on_lanes() const { return on_lanes_; }

 private:
  friend struct detail::BatchAccess;
  std::size_t size_;
  bool on_lanes_;
  std::unique_ptr<detail::PointTables> tables_;
};

// The operations of the contract. Every span of one call has the same size
// (else a fatal stop).
struct Batch {
  using Point = secp256k1::Point;
  using Scalar = secp256k1::Scalar;
  using Bytes = Compressed;
  using FixedBase = secp256k1::FixedBase;
  using PointTables = secp256k1::PointTables;
  using Product = CtProduct;
  using Term = std::optional<Compressed>;
  using Total = MaybePoint;

  // Whether the operations take the vector lanes (the processor has them
  // and the portable path is not forced). Cheap.
  static bool lanes_in_use();

  // G with its constant-time rows, and G with its variable-time tables
  // (kept in the sources), each built on first use (thread-safe).
  static const FixedBase& generator_ct();
  static const FixedBase& generator_vartime();

  // The constant-time batch products of generation, many products of fixed
  // public points by SECRET scalars (A and B need their constant-time rows):
  // the rows of a batch run on the lanes where lanes_in_use() holds, every
  // table row scanned in full for every lane; either way the products are
  // the same bytes. 64 rows (one inversion each) for the whole batch.
  //   mul_ct      out[i] = a[i]·A;
  //   mul2_ct     out[i] = a[i]·A + b[i]·B;
  //   mul_add_ct  out[i] = a[i]·A + add[i]·addend[i] for add[i] in {0, 1},
  //               constant-time in add[i] too; the addends are public.
  static void mul_ct(const FixedBase& A, std::span<const Scalar> a,
                     std::span<CtProduct> out);
  static void mul2_ct(const FixedBase& A, std::span<const Scalar> a,
                      const FixedBase& B, std::span<const Scalar> b,
                      std::span<CtProduct> out);
  static void mul_add_ct(const FixedBase& A, std::span<const Scalar> a,
                         std::span<const Point> addend,
                         std::span<const std::uint8_t> add,
                         std::span<CtProduct> out);

  // out[i] = a[i]·A + c[i]·P[i], or nullopt at infinity; with B, b[i]·B is
  // added as well, on the path P was built for. A and B need their
  // variable-time tables. Variable time: public data only. About 150 rounds
  // for the whole batch.
  static void lincomb_vartime(const FixedBase& A, std::span<const Scalar> a,
                              const PointTables& P, std::span<const Scalar> c,
                              std::span<std::optional<Compressed>> out);
  static void lincomb_vartime(const FixedBase& A, std::span<const Scalar> a,
                              const FixedBase& B, std::span<const Scalar> b,
                              const PointTables& P, std::span<const Scalar> c,
                              std::span<std::optional<Compressed>> out);

  // out[i] = points[i].serialize_compressed(). Variable time.
  static void compress_batch(std::span<const Point> points,
                             std::span<Compressed> out);

  // The sum of `points` in one pass (infinity for an empty list or a sum
  // that cancels). Variable-time.
  static MaybePoint sum_vartime(std::span<const Point> points);

  // out[i] = Point::parse_compressed_vartime(in[i]) for every i: the same
  // results, the square roots taken eight at a time on the lanes.
  // Variable-time.
  static void decode_batch_vartime(std::span<const Compressed> in,
                                   std::span<std::optional<Point>> out);
};

static_assert(BatchCurve<Batch>);

}  // namespace crypto::secp256k1
