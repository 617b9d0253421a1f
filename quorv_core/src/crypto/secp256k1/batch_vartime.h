// Variable-time batch products for the ring check: many sums of products of
// public points by public scalars, computed by this layer's own arithmetic
// (field.h, group.h). The sums of a batch advance together in affine form,
// one operation each per round, and one field inversion serves all of a
// round (group.h's affine batch round); tables are built once and shared.
//
//   FixedBaseVartime    a public point with variable-time tables.
//   PointTablesVartime  many public points, each prepared for several
//                       variable-time products.
//
// All tables are built from public points and are read-only after
// construction, so they may be shared by threads. Public data only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "crypto/secp256k1/point.h"
#include "crypto/secp256k1/scalar.h"

namespace crypto::secp256k1 {

namespace detail {
struct VartimeTable;
struct PointTables;
struct VartimeAccess;
}  // namespace detail

// Tables of odd multiples (width-9 NAF) of P, 2^64·P, 2^128·P and 2^192·P
// for public scalars. Construction costs about 700 group operations.
class FixedBaseVartime {
 public:
  explicit FixedBaseVartime(const Point& p);
  // The tables as words, for tables computed ahead of time: words() of a
  // table, and a table of p made from such words, which must be words() of
  // FixedBaseVartime(p) (the tests compare the tables kept in the sources
  // with the computed ones).
  static constexpr std::size_t kWords = 4 * 128 * 8;
  FixedBaseVartime(const Point& p,
                   std::span<const std::uint64_t, kWords> words);
  std::vector<std::uint64_t> words() const;
  ~FixedBaseVartime();
  FixedBaseVartime(const FixedBaseVartime&) = delete;
  FixedBaseVartime& operator=(const FixedBaseVartime&) = delete;
  const Point& point() const { return point_; }

 private:
  friend struct detail::VartimeAccess;
  Point point_;
  std::unique_ptr<detail::VartimeTable> table_;
};

// Odd multiples (width-5 NAF) of P and 2^64·P for each of many public
// points (those of λ·P and λ·2^64·P follow from them), built together in 72
// rounds. A product with one of them then needs only about 64 doublings (the
// scalar is split by the endomorphism and at bit 64). Variable-time.
class PointTablesVartime {
 public:
  explicit PointTablesVartime(std::span<const Point> points);
  ~PointTablesVartime();
  PointTablesVartime(const PointTablesVartime&) = delete;
  PointTablesVartime& operator=(const PointTablesVartime&) = delete;
  std::size_t size() const { return size_; }

 private:
  friend struct detail::VartimeAccess;
  std::size_t size_;
  std::unique_ptr<detail::PointTables> tables_;
};

// out[i] = a[i]·A + c[i]·P[i], or nullopt at infinity; with B, b[i]·B is
// added as well. Variable time: public data only. All spans must have the
// size of P (else a fatal stop). About 150 rounds for the whole batch.
void lincomb_batch_vartime(const FixedBaseVartime& A, std::span<const Scalar> a,
                           const PointTablesVartime& P,
                           std::span<const Scalar> c,
                           std::span<std::optional<Compressed>> out);
void lincomb_batch_vartime(const FixedBaseVartime& A, std::span<const Scalar> a,
                           const FixedBaseVartime& B, std::span<const Scalar> b,
                           const PointTablesVartime& P,
                           std::span<const Scalar> c,
                           std::span<std::optional<Compressed>> out);

// p, 2·p, 4·p, ..., 2^(count - 1)·p, normalised together with one field
// inversion. Variable-time (p is public).
std::vector<Point> doublings_vartime(const Point& p, std::size_t count);

}  // namespace crypto::secp256k1
