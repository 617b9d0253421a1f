// SPDX-License-Identifier: MIT
// The batch work on many secp256k1 points: the ring check's products, the
// sum of a list and the parsing of a list (variable time, public data only),
// and the constant-time batch products of secret scalars that generation
// makes (mul_batch, mul2_batch, mul_add_batch). Callers outside this curve
// reach batch work through this header only.
//
// Each function runs on eight AVX-512 IFMA lanes (crypto/secp256k1/vector)
// where lanes_in_use() holds, else on the portable code (straus.h, point.h);
// both give the same points, bytes and errors. This is the only code of the
// curve that asks which (util/cpu.h).
//
//   FixedBaseBatchVartime    a fixed public point prepared for the products.
//   PointTablesBatchVartime  many public points, each prepared for a product.
//
// Tables are built from public points and are read-only after construction,
// so they may be shared by threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "crypto/secp256k1/batch_ct.h"
#include "crypto/secp256k1/point.h"
#include "crypto/secp256k1/scalar.h"
#include "util/pages.h"

namespace crypto::secp256k1 {

namespace detail {
struct FixedTable;
struct PointTables;
struct BatchAccess;
}  // namespace detail

// Whether the functions here take the vector lanes (the processor has them
// and the portable path is not forced). Cheap.
bool lanes_in_use();

// Tables of odd multiples (width-11 NAF) of P, 2^64·P, 2^128·P and 2^192·P
// for public scalars, the same on both paths. Construction costs about 2,100
// group operations (the programs use tables kept in the sources).
class FixedBaseBatchVartime {
 public:
  explicit FixedBaseBatchVartime(const Point& p);
  // The table as words, for tables computed ahead of time: words() of a
  // table, and a table of p made from such words, which must be words() of
  // FixedBaseBatchVartime(p) (the tests compare the tables kept in the
  // sources with the computed ones).
  static constexpr std::size_t kWords = 4 * 512 * 8;
  FixedBaseBatchVartime(const Point& p,
                        std::span<const std::uint64_t, kWords> words);
  std::vector<std::uint64_t> words() const;
  ~FixedBaseBatchVartime();
  FixedBaseBatchVartime(const FixedBaseBatchVartime&) = delete;
  FixedBaseBatchVartime& operator=(const FixedBaseBatchVartime&) = delete;
  const Point& point() const { return point_; }

 private:
  friend struct detail::BatchAccess;
  Point point_;
  std::unique_ptr<const detail::FixedTable> table_;
};

// Odd multiples (width-5 NAF) of P and 2^64·P for each of many public
// points, and those of λ·P and λ·2^64·P (x times β), built together (64
// doublings for 2^64·P, then 8 affine rounds), on the lanes or not (the same
// tables). A product with one of them
// then needs only about 64 doublings (the scalar is split by the
// endomorphism and at bit 64). Variable-time. With an arena the tables take
// their memory from it (room(points.size()) bytes of it).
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
  std::unique_ptr<detail::PointTables> tables_;
};

// out[i] = a[i]·A + c[i]·P[i], or nullopt at infinity; with B, b[i]·B is
// added as well. Variable time: public data only. All spans must have the
// size of P (else a fatal stop). About 150 rounds for the whole batch.
void lincomb_batch_vartime(const FixedBaseBatchVartime& A,
                           std::span<const Scalar> a,
                           const PointTablesBatchVartime& P,
                           std::span<const Scalar> c,
                           std::span<std::optional<Compressed>> out);
void lincomb_batch_vartime(const FixedBaseBatchVartime& A,
                           std::span<const Scalar> a,
                           const FixedBaseBatchVartime& B,
                           std::span<const Scalar> b,
                           const PointTablesBatchVartime& P,
                           std::span<const Scalar> c,
                           std::span<std::optional<Compressed>> out);

// The sum of `points` in one pass (infinity for an empty list or a sum that
// cancels). Variable-time.
MaybePoint sum_vartime(std::span<const Point> points);

// out[i] = Point::parse_compressed_vartime(in[i]) for every i (the sizes
// must agree, else a fatal stop): the same results, the square roots taken
// eight at a time on the lanes. Variable-time.
void parse_compressed_batch_vartime(
    std::span<const std::array<std::uint8_t, 33>> in,
    std::span<std::optional<Point>> out);

// The constant-time batch products of generation (FixedBaseCt, CtProduct:
// batch_ct.h), many products of a fixed public point by SECRET scalars: the
// rows of a batch run on the lanes where lanes_in_use() holds, every table
// row scanned in full for every lane; either way the products are the same
// bytes. Sizes must agree (else a fatal stop).
//
// out[i] = a[i]·A, constant-time in every a[i]. 64 rows (one inversion
// each) for the whole batch.
void mul_batch(const FixedBaseCt& A, std::span<const Scalar> a,
               std::span<CtProduct> out);
// out[i] = a[i]·A + b[i]·B, constant-time in every a[i] and b[i].
void mul2_batch(const FixedBaseCt& A, std::span<const Scalar> a,
                const FixedBaseCt& B, std::span<const Scalar> b,
                std::span<CtProduct> out);
// out[i] = a[i]·A + add[i]·addend[i] for add[i] in {0, 1}: constant-time in
// a[i] and add[i]; the addends are public points.
void mul_add_batch(const FixedBaseCt& A, std::span<const Scalar> a,
                   std::span<const Point> addend,
                   std::span<const std::uint8_t> add, std::span<CtProduct> out);

}  // namespace crypto::secp256k1
