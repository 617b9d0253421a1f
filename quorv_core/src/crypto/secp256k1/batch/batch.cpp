// SPDX-License-Identifier: MIT
// The choice between the lanes and the portable code for batch.h: the one
// place of this curve that asks util::cpu. In a build without the lanes
// (QUORV_LANES off: every processor but x86-64) only the portable code is
// compiled here.
#include "crypto/secp256k1/batch/batch.h"

#include <vector>

#include "crypto/secp256k1/fixed_tables.h"
#include "crypto/secp256k1/group.h"
#include "crypto/secp256k1/straus.h"
#include "diagnostics/fatal.h"
#include "util/cpu.h"
#include "util/published.h"
#if QUORV_LANES
#include "crypto/secp256k1/vector/ct_lanes.h"
#include "crypto/secp256k1/vector/lanes.h"
#endif

namespace crypto::secp256k1 {

namespace detail {

// Checks that the inputs of a batch fit together, then hands the work to the lanes or the portable
// code. A FixedBase and a PointTables are built beforehand and passed in; BatchAccess opens their
// private tables to the functions here. The variable-time products meet in lincomb, which follows
// the path recorded in the PointTables, while the constant-time ones meet in ct_batch, which asks
// lanes_in_use() at the time of the call. In both, only the middle step depends on the path: the
// preparation and the conversion to output are shared.
struct BatchAccess {
  static const CtTable& ct(const FixedBase& b) {
    // ct_ stays null in a FixedBase built without Tables::ct or from ready-made words, so passing
    // generator_vartime() to mul_ct stops here instead of dereferencing null.
    diagnostics::expect(b.ct_ != nullptr,
                        "secp256k1 fixed base without its constant-time rows");
    return CtAccess::table(*b.ct_);
  }
  static const FixedTable& vartime(const FixedBase& b) {
    diagnostics::expect(
        b.vartime_ != nullptr,
        "secp256k1 fixed base without its variable-time tables");
    return *b.vartime_;
  }
  static const PointTables& tables(const secp256k1::PointTables& p) {
    return *p.tables_;
  }
};

}  // namespace detail

namespace {

using detail::BatchAccess;

// The tables of P decide the path, as they do on Ed25519 (here both paths
// build the same tables).
void lincomb(const detail::FixedTable& A, std::span<const Scalar> a,
             const detail::FixedTable* B, std::span<const Scalar> b,
             const PointTables& P, std::span<const Scalar> c,
             std::span<std::optional<Compressed>> out) {
  const std::size_t n = P.size();
  // b is compared only when there is a B: the overload without one passes nullptr and an empty
  // span, which would fail for any n above 0.
  diagnostics::expect(a.size() == n && c.size() == n && out.size() == n &&
                          (B == nullptr || b.size() == n),
                      "lincomb_vartime: sizes differ");
  const std::vector<detail::Stream> streams =
      detail::straus_streams_vartime(A, a, B, b, BatchAccess::tables(P), c);
  std::vector<detail::Ge> acc;
#if QUORV_LANES
  // The else before #endif takes the statement after it as its branch; with QUORV_LANES off that
  // statement stands alone and runs unconditionally.
  if (P.on_lanes())
    vector::run_streams(streams, acc);
  else
#endif
    detail::run_streams_vartime(streams, acc);
  for (std::size_t i = 0; i < n; ++i) out[i] = detail::compress_vartime(acc[i]);
}

// A constant-time batch: its rows on the lanes or in portable code.
void ct_batch(const detail::CtJob& job, std::span<CtProduct> out) {
  // This has to come first, because ct_rows_portable indexes b, addend and add by the length of a
  // without checking them.
  detail::ct_expect_sizes(job, out.size());
  detail::CtAccumulators rows(job.a.size());
#if QUORV_LANES
  if (Batch::lanes_in_use())
    vector::ct_rows(job, rows);
  else
#endif
    detail::ct_rows_portable(job, rows);
  // Until here the rows are not products: each still contains the offset point V and may be marked
  // failed. ct_finish subtracts V, recomputes the marked lanes with the complete formulas and
  // converts the whole batch to affine bytes.
  detail::ct_finish(job, rows, out);
}

}  // namespace

bool Batch::lanes_in_use() {
  // QUORV_LANES is tested first, so a build with it at 0 answers false without asking the
  // processor.
  return QUORV_LANES && util::cpu::vector_lanes_enabled();
}

FixedBase::FixedBase(const Point& p, Tables tables)
    : point_(p), tables_(tables) {
  // The two kinds are tested separately, so a request for both builds both; one not asked for
  // leaves its pointer null, which BatchAccess checks.
  if (has(tables, Tables::ct)) ct_ = std::make_unique<const FixedBaseCt>(p);
  if (has(tables, Tables::vartime))
    vartime_ = std::make_unique<const detail::FixedTable>(p);
}

FixedBase::FixedBase(const Point& p, Kept words)
    : point_(p),
      tables_(Tables::vartime),
      vartime_(std::make_unique<const detail::FixedTable>(words)) {}

std::vector<std::uint64_t> FixedBase::words() const {
  return BatchAccess::vartime(*this).words();
}

FixedBase::~FixedBase() = default;

PointTables::PointTables(std::span<const Point> points, util::PageArena* arena)
    : size_(points.size()),
      on_lanes_(Batch::lanes_in_use()),
      tables_(std::make_unique<detail::PointTables>()) {
  // Allocation precedes the choice of path because both builders fill the same storage.
  tables_->allocate(points.size(), arena);
#if QUORV_LANES
  if (on_lanes_)
    vector::build_point_tables(points, *tables_);
  else
#endif
    detail::build_point_tables_vartime(points, *tables_);
}

// batch.h itself only forward-declares detail::PointTables, and unique_ptr needs the complete type
// to delete it, so the destructor is defined here.
PointTables::~PointTables() = default;

std::size_t PointTables::room(std::size_t n) {
  return detail::PointTables::room(n);
}

// Made on first use and published without a lock (util/published.h): a fork
// during another thread's first use never leaves the child waiting.
const FixedBase& Batch::generator_ct() {
  // constinit has the holder ready before any code runs, so this local static needs no
  // initialisation guard, which a forked child could find held.
  static constinit util::Published<FixedBase> table;
  return table.get([] { return FixedBase(Point::generator(), Tables::ct); });
}

const FixedBase& Batch::generator_vartime() {
  // Computed ahead of time (fixed_tables.h).
  static constinit util::Published<FixedBase> table;
  return table.get(
      [] { return FixedBase(Point::generator(), detail::kGVartimeWords); });
}

void Batch::lincomb_vartime(const FixedBase& A, std::span<const Scalar> a,
                            const PointTables& P, std::span<const Scalar> c,
                            std::span<std::optional<Compressed>> out) {
  lincomb(BatchAccess::vartime(A), a, nullptr, {}, P, c, out);
}

void Batch::lincomb_vartime(const FixedBase& A, std::span<const Scalar> a,
                            const FixedBase& B, std::span<const Scalar> b,
                            const PointTables& P, std::span<const Scalar> c,
                            std::span<std::optional<Compressed>> out) {
  lincomb(BatchAccess::vartime(A), a, &BatchAccess::vartime(B), b, P, c, out);
}

void Batch::compress_batch(std::span<const Point> points,
                           std::span<Compressed> out) {
  diagnostics::expect(points.size() == out.size(),
                      "compress_batch: sizes differ");
  // There is no choice of path here: the points are serialized one by one in every build.
  for (std::size_t i = 0; i < points.size(); ++i)
    out[i] = points[i].serialize_compressed();
}

MaybePoint Batch::sum_vartime(std::span<const Point> points) {
#if QUORV_LANES
  if (lanes_in_use()) return vector::sum(points);
#endif
  return detail::combine_vartime(points);
}

void Batch::decode_batch_vartime(std::span<const Compressed> in,
                                 std::span<std::optional<Point>> out) {
  diagnostics::expect(in.size() == out.size(),
                      "decode_batch_vartime: sizes differ");
#if QUORV_LANES
  if (lanes_in_use()) {
    vector::parse_compressed(in, out);
    return;
  }
#endif
  // Each result goes to the index of its input and no result ends the loop early, so one bad
  // encoding does not keep later entries from being parsed.
  for (std::size_t i = 0; i < in.size(); ++i)
    out[i] = Point::parse_compressed_vartime(in[i]);
}

void Batch::mul_ct(const FixedBase& A, std::span<const Scalar> a,
                   std::span<CtProduct> out) {
  ct_batch({&BatchAccess::ct(A), a}, out);
}

void Batch::mul2_ct(const FixedBase& A, std::span<const Scalar> a,
                    const FixedBase& B, std::span<const Scalar> b,
                    std::span<CtProduct> out) {
  ct_batch({&BatchAccess::ct(A), a, &BatchAccess::ct(B), b}, out);
}

void Batch::mul_add_ct(const FixedBase& A, std::span<const Scalar> a,
                       std::span<const Point> addend,
                       std::span<const std::uint8_t> add,
                       std::span<CtProduct> out) {
  // The nullptr and empty span leave out the second base. Only the low bit of add[i] counts in the
  // portable rows: with a = {5, 7} and add = {1, 0}, out[0] is 5·A + addend[0] and out[1] is 7·A.
  ct_batch({&BatchAccess::ct(A), a, nullptr, {}, addend, add}, out);
}

}  // namespace crypto::secp256k1
