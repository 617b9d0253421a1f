// Batch multiplications for the proof: many products of the same few fixed
// points, computed by this layer's own arithmetic (field.h, group.h). The
// products of a batch advance together in affine form, one operation each
// per round, and one field inversion serves all of a round (Montgomery's
// trick); tables are built once and shared.
//
//   FixedBase           a public point with constant-time tables: products
//                       with SECRET scalars (proof generation).
//   FixedBaseVartime    a public point with variable-time tables.
//   PointTablesVartime  many public points, each prepared for several
//                       variable-time products (proof verification).
//
// All tables are built from public points and are read-only after
// construction, so they may be shared by threads.
#pragma once

#include <array>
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
struct CtTable;
struct VartimeTable;
struct PointTables;
}  // namespace detail

using Compressed = std::array<std::uint8_t, 33>;

// A product of the constant-time multiplier: affine x and y big-endian, all
// zero at infinity, and the infinity flag (0 or 1). Its values are still
// secret-derived: callers declassify what the protocol publishes.
struct CtProduct {
  std::array<std::uint8_t, 32> x;
  std::array<std::uint8_t, 32> y;
  std::uint8_t infinity;

  // The 33-byte SEC 1 compressed form (prefix 0x02 for even y); all zero
  // bytes at infinity. Constant-time.
  Compressed compressed() const;
  // The point, or nullopt at infinity. Variable-time: public products only.
  std::optional<Point> to_point_vartime() const;
};

// k·P for a fixed public P and secret k: 64 rows of 1..8 times 16^i·P, one
// row per round (signed radix-16 digits); each row is scanned in full and the
// digit's sign applied by a masked negation, so no branch or memory index
// depends on k. Construction (512 points) is variable-time in P, which is
// public.
class FixedBase {
 public:
  explicit FixedBase(const Point& p);
  ~FixedBase();
  FixedBase(const FixedBase&) = delete;
  FixedBase& operator=(const FixedBase&) = delete;
  const Point& point() const { return point_; }

 private:
  friend struct FixedBaseAccess;
  Point point_;
  std::unique_ptr<detail::CtTable> table_;
};

// out[i] = a[i]·A, constant-time in every a[i]. Sizes must agree (else a
// fatal stop). 64 rounds (one inversion each) for the whole batch.
void mul_batch(const FixedBase& A, std::span<const Scalar> a,
               std::span<CtProduct> out);
// out[i] = a[i]·A + b[i]·B, constant-time in every a[i] and b[i].
void mul2_batch(const FixedBase& A, std::span<const Scalar> a,
                const FixedBase& B, std::span<const Scalar> b,
                std::span<CtProduct> out);
// out[i] = a[i]·A + add[i]·addend[i] for add[i] in {0, 1}: constant-time in
// a[i] and add[i]; the addends are public points.
void mul_add_batch(const FixedBase& A, std::span<const Scalar> a,
                   std::span<const Point> addend,
                   std::span<const std::uint8_t> add, std::span<CtProduct> out);

// Tables of odd multiples (width-9 NAF) of P, 2^64·P, 2^128·P and 2^192·P
// for public scalars. Construction costs about 700 group operations.
class FixedBaseVartime {
 public:
  explicit FixedBaseVartime(const Point& p);
  ~FixedBaseVartime();
  FixedBaseVartime(const FixedBaseVartime&) = delete;
  FixedBaseVartime& operator=(const FixedBaseVartime&) = delete;
  const Point& point() const { return point_; }

 private:
  friend struct FixedBaseAccess;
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
  friend struct FixedBaseAccess;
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
