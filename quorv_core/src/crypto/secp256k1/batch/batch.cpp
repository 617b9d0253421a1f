// SPDX-License-Identifier: MIT
// The choice between the lanes and the portable code for batch.h: the one
// place of this curve that asks util::cpu. In a build without the lanes
// (QUORV_LANES off: every processor but x86-64) only the portable code is
// compiled here.
#include "crypto/secp256k1/batch/batch.h"

#include <vector>

#include "crypto/secp256k1/group.h"
#include "crypto/secp256k1/straus.h"
#include "diagnostics/fatal.h"
#include "util/cpu.h"
#if QUORV_LANES
#include "crypto/secp256k1/vector/ct_lanes.h"
#include "crypto/secp256k1/vector/lanes.h"
#endif

namespace crypto::secp256k1 {

namespace detail {

struct BatchAccess {
  static const FixedTable& table(const FixedBaseBatchVartime& b) {
    return *b.table_;
  }
  static const PointTables& tables(const PointTablesBatchVartime& p) {
    return *p.tables_;
  }
};

}  // namespace detail

namespace {

using detail::BatchAccess;

void lincomb(const detail::FixedTable& A, std::span<const Scalar> a,
             const detail::FixedTable* B, std::span<const Scalar> b,
             const PointTablesBatchVartime& P, std::span<const Scalar> c,
             std::span<std::optional<Compressed>> out) {
  const std::size_t n = P.size();
  diagnostics::expect(a.size() == n && c.size() == n && out.size() == n &&
                          (B == nullptr || b.size() == n),
                      "lincomb_batch_vartime: sizes differ");
  const std::vector<detail::Stream> streams =
      detail::straus_streams_vartime(A, a, B, b, BatchAccess::tables(P), c);
  std::vector<detail::Ge> acc;
#if QUORV_LANES
  if (lanes_in_use())
    vector::run_streams(streams, acc);
  else
#endif
    detail::run_streams_vartime(streams, acc);
  for (std::size_t i = 0; i < n; ++i) out[i] = detail::compress_vartime(acc[i]);
}

}  // namespace

bool lanes_in_use() { return QUORV_LANES && util::cpu::vector_lanes_enabled(); }

FixedBaseBatchVartime::FixedBaseBatchVartime(const Point& p)
    : point_(p), table_(std::make_unique<const detail::FixedTable>(p)) {}

FixedBaseBatchVartime::FixedBaseBatchVartime(
    const Point& p, std::span<const std::uint64_t, kWords> words)
    : point_(p), table_(std::make_unique<const detail::FixedTable>(words)) {
  static_assert(kWords == detail::FixedTable::kWords);
}

std::vector<std::uint64_t> FixedBaseBatchVartime::words() const {
  return table_->words();
}

FixedBaseBatchVartime::~FixedBaseBatchVartime() = default;

PointTablesBatchVartime::PointTablesBatchVartime(std::span<const Point> points,
                                                 util::PageArena* arena)
    : size_(points.size()), tables_(std::make_unique<detail::PointTables>()) {
  tables_->allocate(points.size(), arena);
#if QUORV_LANES
  if (lanes_in_use())
    vector::build_point_tables(points, *tables_);
  else
#endif
    detail::build_point_tables_vartime(points, *tables_);
}

PointTablesBatchVartime::~PointTablesBatchVartime() = default;

std::size_t PointTablesBatchVartime::room(std::size_t n) {
  return detail::PointTables::room(n);
}

void lincomb_batch_vartime(const FixedBaseBatchVartime& A,
                           std::span<const Scalar> a,
                           const PointTablesBatchVartime& P,
                           std::span<const Scalar> c,
                           std::span<std::optional<Compressed>> out) {
  lincomb(BatchAccess::table(A), a, nullptr, {}, P, c, out);
}

void lincomb_batch_vartime(const FixedBaseBatchVartime& A,
                           std::span<const Scalar> a,
                           const FixedBaseBatchVartime& B,
                           std::span<const Scalar> b,
                           const PointTablesBatchVartime& P,
                           std::span<const Scalar> c,
                           std::span<std::optional<Compressed>> out) {
  lincomb(BatchAccess::table(A), a, &BatchAccess::table(B), b, P, c, out);
}

MaybePoint sum_vartime(std::span<const Point> points) {
#if QUORV_LANES
  if (lanes_in_use()) return vector::sum(points);
#endif
  return detail::combine_vartime(points);
}

void parse_compressed_batch_vartime(
    std::span<const std::array<std::uint8_t, 33>> in,
    std::span<std::optional<Point>> out) {
  diagnostics::expect(in.size() == out.size(),
                      "parse_compressed_batch_vartime: sizes differ");
#if QUORV_LANES
  if (lanes_in_use()) {
    vector::parse_compressed(in, out);
    return;
  }
#endif
  for (std::size_t i = 0; i < in.size(); ++i)
    out[i] = Point::parse_compressed_vartime(in[i]);
}

namespace {

void ct_batch(const detail::CtJob& job, std::span<CtProduct> out) {
#if QUORV_LANES
  if (lanes_in_use()) {
    detail::ct_batch(job, vector::ct_rows, out);
    return;
  }
#endif
  detail::ct_batch(job, detail::ct_rows_portable, out);
}

}  // namespace

void mul_batch(const FixedBaseCt& A, std::span<const Scalar> a,
               std::span<CtProduct> out) {
  ct_batch({&detail::CtAccess::table(A), a}, out);
}

void mul2_batch(const FixedBaseCt& A, std::span<const Scalar> a,
                const FixedBaseCt& B, std::span<const Scalar> b,
                std::span<CtProduct> out) {
  ct_batch({&detail::CtAccess::table(A), a, &detail::CtAccess::table(B), b},
           out);
}

void mul_add_batch(const FixedBaseCt& A, std::span<const Scalar> a,
                   std::span<const Point> addend,
                   std::span<const std::uint8_t> add,
                   std::span<CtProduct> out) {
  ct_batch({&detail::CtAccess::table(A), a, nullptr, {}, addend, add}, out);
}

}  // namespace crypto::secp256k1
