// SPDX-License-Identifier: MIT
// Constant-time batch products for proof generation: many products of a few
// fixed public points by SECRET scalars, computed by this layer's own
// arithmetic (field.h, group.h). The products of a batch advance together in
// affine form, one table row each per step, and one field inversion serves
// all of a step (Montgomery's trick). The rows run in this layer's portable
// code (detail::ct_rows_portable) or on the vector lanes (vector/ct_lanes.h);
// the batch interface (batch/batch.h) chooses and holds the products.
//
//   FixedBaseCt  a public point with constant-time tables.
//
// Tables are built from public points and are read-only after construction,
// so they may be shared by threads.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "crypto/secp256k1/group.h"
#include "crypto/secp256k1/point.h"
#include "crypto/secp256k1/recode.h"
#include "crypto/secp256k1/scalar.h"
#include "util/secret.h"

namespace crypto::secp256k1 {

namespace detail {
struct CtTable;
struct CtAccess;
}  // namespace detail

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
class FixedBaseCt {
 public:
  explicit FixedBaseCt(const Point& p);
  ~FixedBaseCt();
  FixedBaseCt(const FixedBaseCt&) = delete;
  FixedBaseCt& operator=(const FixedBaseCt&) = delete;
  const Point& point() const { return point_; }

 private:
  friend struct detail::CtAccess;
  Point point_;
  std::unique_ptr<detail::CtTable> table_;
};

// The batch products themselves (Batch::mul_ct, mul2_ct, mul_add_ct) are in
// the batch interface, batch/batch.h, which runs their rows on the vector
// lanes or on the portable code below.

namespace detail {

// Row i, column j: (j + 1)·16^i·P.
struct CtTable {
  static constexpr std::size_t kRows = kRadix16Digits;
  static constexpr std::size_t kColumns = 8;
  std::vector<GeStorage> entries;
};

struct CtAccess {
  static const CtTable& table(const FixedBaseCt& b) { return *b.table_; }
};

// One batch: out[i] = a[i]·A (+ b[i]·B) (+ add[i]·addend[i], add[i] in
// {0, 1}, the addends public points).
struct CtJob {
  const CtTable* a_table;
  std::span<const Scalar> a;
  const CtTable* b_table = nullptr;
  std::span<const Scalar> b{};
  std::span<const Point> addend{};
  std::span<const std::uint8_t> add{};
};

// The accumulators of a batch after its rows, in affine form (magnitude 1),
// and whether each met the affine addition's exceptional case (0 or 1,
// secret until declassified).
struct CtAccumulators {
  explicit CtAccumulators(std::size_t n) : x(n), y(n), failed(n) {}
  util::SecretBuffer<Fe> x, y;
  util::SecretBuffer<std::uint64_t> failed;
};

// The rows of a batch: every accumulator starts at V (batch_offset) and
// takes one affine addition per table row (the entry its digit selects) and
// one for the addend, with one inversion per row for all. Constant-time. The
// rows run here (ct_rows_portable) or on the lanes (vector/ct_lanes.h); the
// batch interface runs a batch as ct_expect_sizes, the rows, ct_finish.
void ct_rows_portable(const CtJob& job, CtAccumulators& out);
// A fatal stop unless the spans of the job and `products` agree.
void ct_expect_sizes(const CtJob& job, std::size_t products);
// The rest of a batch after its rows: V taken away again by the complete
// formula, the failed lanes recomputed by complete additions alone, and the
// affine products with one inversion. The result does not depend on which
// rows ran.
void ct_finish(const CtJob& job, const CtAccumulators& rows,
               std::span<CtProduct> out);

// V, the starting point of every accumulator of the batch (see
// batch_ct.cpp), a constant.
const Ge& batch_offset();
// How many lanes of all batches so far had to be recomputed by the complete
// formulas because an affine addition met its exceptional case: never for
// products of bases unrelated to V, but the tests provoke it.
std::uint64_t batch_fallback_count();
}  // namespace detail

}  // namespace crypto::secp256k1
