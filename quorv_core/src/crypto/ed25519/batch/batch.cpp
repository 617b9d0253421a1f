// SPDX-License-Identifier: MIT
// The choice between the lanes and the portable code for batch.h: the one
// place of this curve that asks util::cpu. In a build without the lanes
// (QUORV_LANES off: every processor but x86-64) only the portable code is
// compiled here.
#include "crypto/ed25519/batch/batch.h"

#include "crypto/ed25519/fixed_tables.h"
#include "diagnostics/fatal.h"
#include "util/cpu.h"
#include "util/published.h"
#include "util/secret.h"
#if QUORV_LANES
#include "crypto/ed25519/vector/ct_lanes.h"
#include "crypto/ed25519/vector/lanes.h"
#endif

namespace crypto::ed25519 {

namespace detail {

struct BatchAccess {
  static const FixedBaseCt& ct(const FixedBase& b) {
    diagnostics::expect(b.ct_ != nullptr,
                        "Ed25519 fixed base without its constant-time rows");
    return *b.ct_;
  }
#if QUORV_LANES
  static const vector::WideTable& lanes(const FixedBase& b) {
    diagnostics::expect(b.lanes_ != nullptr,
                        "Ed25519 fixed base without its lanes' table");
    return *b.lanes_;
  }
  static const vector::RingTables* lanes(const PointTables& t) {
    return t.lanes_.get();
  }
#endif
  static const std::vector<PointTablesVartime>& portable(const PointTables& t) {
    return t.portable_;
  }
};

}  // namespace detail

using detail::BatchAccess;

bool Batch::lanes_in_use() {
  return QUORV_LANES && util::cpu::vector_lanes_enabled();
}

FixedBase::FixedBase(const Point& p, Tables tables)
    : point_(p), tables_(tables) {
  if (has(tables, Tables::ct)) ct_ = std::make_unique<const FixedBaseCt>(p);
  if (has(tables, Tables::vartime)) {
    vartime_ = std::make_unique<const FixedBaseVartime>(p);
    // The lanes' table only where the processor has the lanes (a test may
    // force the portable path and return to the lanes at any time).
    if (QUORV_LANES && util::cpu::has_avx512_ifma()) {
      wide_own_ = detail::wide_table_words_vartime(p);
      wide_ = wide_own_;
    }
  }
#if QUORV_LANES
  if (!wide_.empty())
    lanes_ = std::make_unique<const vector::WideTable>(
        std::span<const std::uint64_t, vector::kWideWords>(wide_.data(),
                                                           vector::kWideWords));
#endif
}

FixedBase::FixedBase(const Point& p, const Kept& kept)
    : point_(p),
      tables_(Tables::vartime),
      vartime_(std::make_unique<const FixedBaseVartime>(p, kept.vartime)),
      wide_(kept.wide) {
#if QUORV_LANES
  if (util::cpu::has_avx512_ifma())
    lanes_ = std::make_unique<const vector::WideTable>(kept.wide);
#endif
}

FixedBase::~FixedBase() = default;

const FixedBaseVartime& FixedBase::vartime() const {
  diagnostics::expect(vartime_ != nullptr,
                      "Ed25519 fixed base without its variable-time tables");
  return *vartime_;
}

// The words kept or computed, else computed by the portable group code: the
// same on every processor, lanes or not.
std::vector<std::uint64_t> FixedBase::wide_words() const {
  (void)vartime();
  if (!wide_.empty()) return {wide_.begin(), wide_.end()};
  return detail::wide_table_words_vartime(point_);
}

// Made on first use and published without a lock (util/published.h): a fork
// during another thread's first use never leaves the child waiting.
const FixedBase& Batch::generator_ct() {
  static constinit util::Published<FixedBase> table;
  return table.get([] { return FixedBase(Point::base(), Tables::ct); });
}

const FixedBase& Batch::generator_vartime() {
  // Computed ahead of time (fixed_tables.h).
  static constinit util::Published<FixedBase> table;
  return table.get([] {
    return FixedBase(Point::base(),
                     {detail::kBVartimeWords, detail::kBLaneWords});
  });
}

std::size_t PointTables::room([[maybe_unused]] std::size_t n) {
#if QUORV_LANES
  if (Batch::lanes_in_use()) return vector::RingTables::room(n);
#endif
  return 0;
}

PointTables::PointTables(std::span<const Point> points,
                         [[maybe_unused]] util::PageArena* arena)
    : size_(points.size()) {
#if QUORV_LANES
  if (Batch::lanes_in_use()) {
    lanes_ = std::make_unique<const vector::RingTables>(points, arena);
    return;
  }
#endif
  portable_.reserve(points.size());
  for (const Point& p : points) portable_.emplace_back(p);
}

PointTables::~PointTables() = default;

bool PointTables::on_lanes() const {
#if QUORV_LANES
  return lanes_ != nullptr;
#else
  return false;
#endif
}

// The tables of P decide the path: tables built on the lanes are used on the
// lanes, the portable ones on the portable path.
void Batch::lincomb_vartime(const FixedBase& A, std::span<const Scalar> a,
                            const PointTables& P, std::span<const Scalar> c,
                            std::span<Point> out) {
  const std::size_t n = P.size();
  diagnostics::expect(a.size() == n && c.size() == n && out.size() == n,
                      "lincomb_vartime: sizes differ");
#if QUORV_LANES
  if (const vector::RingTables* lanes = BatchAccess::lanes(P)) {
    vector::lincomb(BatchAccess::lanes(A), a, *lanes, c, out);
    return;
  }
#endif
  const auto& tables = BatchAccess::portable(P);
  for (std::size_t k = 0; k < n; ++k)
    out[k] = ed25519::lincomb_vartime(A.vartime(), a[k], tables[k], c[k]);
}

void Batch::lincomb_vartime(const FixedBase& A, std::span<const Scalar> a,
                            const FixedBase& B, std::span<const Scalar> b,
                            const PointTables& P, std::span<const Scalar> c,
                            std::span<Point> out) {
  const std::size_t n = P.size();
  diagnostics::expect(
      a.size() == n && b.size() == n && c.size() == n && out.size() == n,
      "lincomb_vartime: sizes differ");
#if QUORV_LANES
  if (const vector::RingTables* lanes = BatchAccess::lanes(P)) {
    vector::lincomb(BatchAccess::lanes(A), a, BatchAccess::lanes(B), b, *lanes,
                    c, out);
    return;
  }
#endif
  const auto& tables = BatchAccess::portable(P);
  for (std::size_t k = 0; k < n; ++k)
    out[k] = ed25519::lincomb_vartime(A.vartime(), a[k], B.vartime(), b[k],
                                      tables[k], c[k]);
}

void Batch::mul_ct(const FixedBase& A, std::span<const Scalar> s,
                   std::span<Point> out) {
  diagnostics::expect(s.size() == out.size(), "mul_ct: sizes differ");
  const FixedBaseCt& rows = BatchAccess::ct(A);
#if QUORV_LANES
  if (lanes_in_use()) {
    vector::mul_ct(rows.rows(), s, out);
    return;
  }
#endif
  for (std::size_t k = 0; k < s.size(); ++k) out[k] = rows.mul(s[k]);
}

void Batch::mul2_ct(const FixedBase& A, std::span<const Scalar> a,
                    const FixedBase& B, std::span<const Scalar> b,
                    std::span<Point> out) {
  const std::size_t n = a.size();
  diagnostics::expect(b.size() == n && out.size() == n,
                      "mul2_ct: sizes differ");
  // Either product alone is secret: wiped when it dies.
  util::SecretBuffer<Point> second(n);
  mul_ct(A, a, out);
  mul_ct(B, b, second.span());
  for (std::size_t k = 0; k < n; ++k) out[k] = out[k] + second[k];
}

void Batch::mul_add_ct(const FixedBase& A, std::span<const Scalar> a,
                       std::span<const Point> addend,
                       std::span<const std::uint8_t> add,
                       std::span<Point> out) {
  const std::size_t n = a.size();
  diagnostics::expect(addend.size() == n && add.size() == n && out.size() == n,
                      "mul_add_ct: sizes differ");
  mul_ct(A, a, out);
  // Both candidates are computed and one is selected, so add[k] decides no
  // branch.
  for (std::size_t k = 0; k < n; ++k)
    out[k] = Point::select(out[k], out[k] + addend[k], add[k]);
}

Point Batch::sum_vartime(std::span<const Point> points) {
#if QUORV_LANES
  if (lanes_in_use()) return vector::sum(points);
#endif
  Point total = Point::identity();
  for (const Point& p : points) total = total + p;
  return total;
}

void Batch::decode_batch_vartime(std::span<const Bytes> in,
                                 std::span<std::optional<Point>> out) {
  diagnostics::expect(in.size() == out.size(),
                      "decode_batch_vartime: sizes differ");
#if QUORV_LANES
  if (lanes_in_use()) {
    vector::decompress(in, out);
    return;
  }
#endif
  for (std::size_t i = 0; i < in.size(); ++i)
    out[i] = Point::decompress_vartime(in[i]);
}

}  // namespace crypto::ed25519
