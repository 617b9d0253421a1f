// SPDX-License-Identifier: MIT
// The constant-time batch products of batch_ct.h: signed radix-16 digits of
// the secret scalars select one entry of each table row by a full scan; the
// lanes of a batch take one affine addition per row with one inversion for
// all, starting from the offset point V, and a lane that meets the affine
// formula's exceptional case is recomputed by the complete formulas.
#include "crypto/secp256k1/batch_ct.h"

#include <algorithm>
#include <atomic>

#include "crypto/secp256k1/group.h"
#include "crypto/secp256k1/recode.h"
#include "diagnostics/fatal.h"
#include "util/ct.h"
#include "util/ct_check.h"
#include "util/secret.h"

namespace crypto::secp256k1 {

namespace detail {

namespace {

// V: the first point with x = SHA-256("quorv/secp256k1/batch-offset") (then
// rehashed until x^3 + 7 is a square) and even y; the tests derive it again.
// Nobody knows its discrete logarithm to any base, which is what keeps the
// affine additions of the lanes away from their exceptional cases.
constexpr Ge kBatchOffset = {
    fe_const(0x80CEF1C6U, 0x156381A6U, 0xC6218FC7U, 0xE2D98E25U, 0xB8DC5434U,
             0xBABF8090U, 0x60C9A493U, 0x1842459BU),
    fe_const(0x073534C8U, 0x5A2BE87AU, 0xCC76C4F7U, 0x27D2F167U, 0x071D0E68U,
             0xF975FF2CU, 0x9E7B2F34U, 0x6DE2FBFAU),
    false};

std::atomic<std::uint64_t> fallbacks{0};

}  // namespace

const Ge& batch_offset() { return kBatchOffset; }

std::uint64_t batch_fallback_count() {
  return fallbacks.load(std::memory_order_relaxed);
}

}  // namespace detail

namespace {

using namespace detail;

// Entry |d| of a table row of 1..8 times a point, for a digit d in [-8, 8],
// into (x, y), negated when the digit's sign and `negated` differ; entry 1
// when d = 0, so that the point is always a valid one. Returns 1 when d != 0.
// Constant-time in d: every entry of the row is read.
std::uint64_t select_signed(const GeStorage* row, int d, std::uint64_t negated,
                            Fe& x, Fe& y) {
  // The sign bit, and |d| without a branch: (d ^ m) - m with m the mask.
  const auto sign = static_cast<std::uint64_t>(static_cast<unsigned>(d) >> 31);
  const int m = -static_cast<int>(sign);
  const auto abs = static_cast<std::uint64_t>((d ^ m) - m);
  const std::uint64_t nonzero = util::ct::is_zero(abs) ^ 1;
  const std::uint64_t index = abs | (nonzero ^ 1);
  GeStorage sel{};
  for (std::size_t j = 0; j < CtTable::kColumns; ++j) {
    const std::uint64_t hit =
        util::ct::mask(util::ct::is_zero(index ^ (j + 1)));
    for (int w = 0; w < 4; ++w) {
      sel.x.n[w] |= row[j].x.n[w] & hit;
      sel.y.n[w] |= row[j].y.n[w] & hit;
    }
  }
  x = fe_from_storage(sel.x);
  y = fe_from_storage(sel.y);
  Fe ny;
  fe_negate(ny, y, 1);
  fe_cmov(y, ny, sign ^ negated);
  return nonzero;
}

// acc += digits·rows of the table, constant-time in the digits.
void add_digits(Proj& acc, const CtTable& t, const Radix16& r) {
  for (std::size_t i = 0; i < CtTable::kRows; ++i) {
    Fe x, y;
    const std::uint64_t nonzero = select_signed(
        &t.entries[i * CtTable::kColumns], r.digits[i], r.negated, x, y);
    Proj sum;
    proj_add_affine(sum, acc, x, y);
    proj_cmov(acc, sum, nonzero);
  }
}

// Affine forms of the products, with one inversion for the batch. A zero z
// (the identity) is replaced by 1 before the inversion so that the others
// stay right; its flag then clears the output. Constant-time.
void proj_to_products(util::SecretBuffer<Proj>& pts, std::span<CtProduct> out) {
  const std::size_t n = pts.size();
  util::SecretBuffer<std::uint64_t> at_infinity(n);
  util::SecretBuffer<Fe> prefix(n);
  Fe acc = fe_from_int(1);
  const Fe one = fe_from_int(1);
  for (std::size_t i = 0; i < n; ++i) {
    at_infinity[i] = fe_normalizes_to_zero(pts[i].z);
    fe_cmov(pts[i].z, one, at_infinity[i]);
    prefix[i] = acc;
    fe_mul(acc, acc, pts[i].z);
  }
  Fe inv;
  fe_inv(inv, acc);
  for (std::size_t k = n; k-- > 0;) {
    Fe zi;
    fe_mul(zi, inv, prefix[k]);
    fe_mul(inv, inv, pts[k].z);
    Fe x, y;
    fe_mul(x, pts[k].x, zi);
    fe_mul(y, pts[k].y, zi);
    fe_normalize(x);
    fe_normalize(y);
    const Fe zero = fe_from_int(0);
    fe_cmov(x, zero, at_infinity[k]);
    fe_cmov(y, zero, at_infinity[k]);
    fe_get_b32(out[k].x.data(), x);
    fe_get_b32(out[k].y.data(), y);
    out[k].infinity = static_cast<std::uint8_t>(at_infinity[k]);
  }
}

// The product of lane i by complete projective additions alone: no
// exceptional case at all, at about twice the cost of the batch path below.
Proj ct_product_complete(const CtJob& job, std::size_t i) {
  Proj acc = proj_identity();
  util::Secret<Radix16> digits;
  radix16(*digits, job.a[i]);
  add_digits(acc, *job.a_table, *digits);
  if (job.b_table != nullptr) {
    radix16(*digits, job.b[i]);
    add_digits(acc, *job.b_table, *digits);
  }
  if (!job.addend.empty()) {
    const Ge w = ge_from_point(job.addend[i]);
    Proj sum;
    proj_add_affine(sum, acc, w.x, w.y);
    proj_cmov(acc, sum, job.add[i] & 1u);
  }
  return acc;
}

// The lanes of a constant-time batch in affine form: every accumulator
// takes one addition per step, and one field inversion serves all lanes of
// the step (Montgomery's trick). An affine addition fails only when both
// points have the same x; an accumulator is V plus a multiple of the bases
// and an addend is a multiple of a base or a public point, so that needs a
// discrete-logarithm relation between V and the bases. It is still detected
// (without a branch): the lane's denominator is replaced by 1 so that the
// others stay right, and the lane is recomputed by the complete path.
struct CtLanes {
  explicit CtLanes(std::size_t n)
      : ax(n), ay(n), bx(n), by(n), den(n), prefix(n), use(n), failed(n) {}
  util::SecretBuffer<Fe> ax, ay;  // accumulators, magnitude 1
  util::SecretBuffer<Fe> bx, by;  // this step's addends (y of magnitude 2)
  util::SecretBuffer<Fe> den, prefix;
  util::SecretBuffer<std::uint64_t> use, failed;

  // acc[k] += b[k] for the lanes with use[k] = 1, the others unchanged.
  // The prefix products run in four interleaved chains, so that the
  // multiplications of neighbouring lanes overlap instead of waiting on each
  // other.
  void add_all() {
    const std::size_t n = ax.size();
    const Fe one = fe_from_int(1);
    Fe acc[kChains] = {one, one, one, one};
    for (std::size_t k = 0; k < n; ++k) {
      fe_negate(den[k], ax[k], 1);
      fe_add(den[k], bx[k]);  // x2 - x1
      const std::uint64_t zero = fe_normalizes_to_zero(den[k]);
      failed[k] |= zero & use[k];
      fe_cmov(den[k], one, zero);
      prefix[k] = acc[k % kChains];
      fe_mul(acc[k % kChains], acc[k % kChains], den[k]);
    }
    invert_chains(acc, fe_inv);  // now 1 / (each chain's product)
    for (std::size_t k = n; k-- > 0;) {
      Fe& chain = acc[k % kChains];
      Fe d_inv, lambda, t, x3, y3;
      fe_mul(d_inv, chain, prefix[k]);
      fe_mul(chain, chain, den[k]);
      fe_negate(t, ay[k], 1);
      fe_add(t, by[k]);  // y2 - y1
      fe_mul(lambda, t, d_inv);
      ge_from_slope(x3, y3, lambda, ax[k], ay[k], bx[k]);
      fe_cmov(ax[k], x3, use[k]);
      fe_cmov(ay[k], y3, use[k]);
    }
  }

  // One row of a table for every lane (select_signed); a lane with a zero
  // digit drops its addition.
  void add_row(const CtTable& t, std::size_t row,
               const util::SecretBuffer<Radix16>& digits) {
    const GeStorage* entries = &t.entries[row * CtTable::kColumns];
    for (std::size_t k = 0; k < ax.size(); ++k)
      use[k] = select_signed(entries, digits[k].digits[row], digits[k].negated,
                             bx[k], by[k]);
    add_all();
  }
};

}  // namespace

void detail::ct_rows_portable(const CtJob& job, CtAccumulators& out) {
  const std::size_t n = job.a.size();
  const Ge& v = batch_offset();
  CtLanes lanes(n);
  for (std::size_t k = 0; k < n; ++k) {
    lanes.ax[k] = v.x;
    lanes.ay[k] = v.y;
  }
  util::SecretBuffer<Radix16> digits(n);
  for (std::size_t k = 0; k < n; ++k) radix16(digits[k], job.a[k]);
  for (std::size_t row = 0; row < CtTable::kRows; ++row)
    lanes.add_row(*job.a_table, row, digits);
  if (job.b_table != nullptr) {
    for (std::size_t k = 0; k < n; ++k) radix16(digits[k], job.b[k]);
    for (std::size_t row = 0; row < CtTable::kRows; ++row)
      lanes.add_row(*job.b_table, row, digits);
  }
  digits.wipe();
  if (!job.addend.empty()) {
    for (std::size_t k = 0; k < n; ++k) {
      const Ge w = ge_from_point(job.addend[k]);
      lanes.bx[k] = w.x;
      lanes.by[k] = w.y;
      lanes.use[k] = job.add[k] & 1u;
    }
    lanes.add_all();
  }
  for (std::size_t k = 0; k < n; ++k) {
    out.x[k] = lanes.ax[k];
    out.y[k] = lanes.ay[k];
    out.failed[k] = lanes.failed[k];
  }
}

void detail::ct_expect_sizes(const CtJob& job, std::size_t products) {
  const std::size_t n = job.a.size();
  diagnostics::expect(products == n &&
                          (job.b_table == nullptr || job.b.size() == n) &&
                          (job.addend.empty() ||
                           (job.addend.size() == n && job.add.size() == n)),
                      "secp256k1 batch multiplication: sizes differ");
}

void detail::ct_finish(const CtJob& job, const CtAccumulators& lanes,
                       std::span<CtProduct> out) {
  const std::size_t n = job.a.size();
  const Ge& v = batch_offset();
  // Take V away again by the complete formula, which also gives the
  // identity when the product is infinity.
  const Ge minus_v = ge_neg(v);
  util::SecretBuffer<Proj> pts(n);
  for (std::size_t k = 0; k < n; ++k) {
    Proj acc;
    acc.x = lanes.x[k];
    acc.y = lanes.y[k];
    acc.z = fe_from_int(1);
    proj_add_affine(pts[k], acc, minus_v.x, minus_v.y);
  }
  for (std::size_t k = 0; k < n; ++k) {
    std::uint64_t failed = lanes.failed[k];
    // Public: the outcome of an event that needs a discrete-logarithm
    // relation between V and the bases (see CtLanes).
    util::ct_declassify(&failed, sizeof failed);
    if (failed != 0) {
      pts[k] = ct_product_complete(job, k);
      fallbacks.fetch_add(1, std::memory_order_relaxed);
    }
  }
  proj_to_products(pts, out);
}

// --- CtProduct --------------------------------------------------------------

Compressed CtProduct::compressed() const {
  Compressed out;
  const std::uint8_t finite = static_cast<std::uint8_t>(infinity ^ 1);
  out[0] = static_cast<std::uint8_t>((0x02 | (y[31] & 1)) * finite);
  std::copy(x.begin(), x.end(), out.begin() + 1);
  return out;
}

std::optional<Point> CtProduct::to_point_vartime() const {
  if (infinity != 0) return std::nullopt;
  Ge g;
  const std::uint64_t in_range =
      fe_set_b32(g.x, x.data()) & fe_set_b32(g.y, y.data());
  diagnostics::expect(in_range == 1, "secp256k1 product out of range");
  g.infinity = false;
  return point_from_ge_vartime(g);
}

// --- FixedBaseCt
// --------------------------------------------------------------

FixedBaseCt::FixedBaseCt(const Point& p)
    : point_(p), table_(std::make_unique<detail::CtTable>()) {
  constexpr std::size_t rows = CtTable::kRows, cols = CtTable::kColumns;
  // Row bases 16^i·P by doublings, then each row by additions of its base.
  std::vector<Gej> jac(rows * cols);
  Gej row_base = gej_from_ge(ge_from_point(p));
  std::vector<Gej> bases(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    bases[i] = row_base;
    for (int d = 0; d < 4; ++d) gej_double_vartime(row_base, row_base);
  }
  std::vector<Ge> affine_bases(rows);
  std::vector<Fe> scratch(rows * cols);
  gej_normalize_all_vartime(bases.data(), affine_bases.data(), rows,
                            scratch.data());
  for (std::size_t i = 0; i < rows; ++i) {
    Gej* row = &jac[i * cols];
    row[0] = gej_from_ge(affine_bases[i]);
    for (std::size_t j = 1; j < cols; ++j)
      gej_add_ge_vartime(row[j], row[j - 1], affine_bases[i]);
  }
  std::vector<Ge> entries(rows * cols);
  gej_normalize_all_vartime(jac.data(), entries.data(), entries.size(),
                            scratch.data());
  table_->entries.resize(entries.size());
  for (std::size_t k = 0; k < entries.size(); ++k) {
    diagnostics::expect(!entries[k].infinity,
                        "secp256k1 table entry at infinity");
    table_->entries[k] = ge_to_storage(entries[k]);
  }
}

FixedBaseCt::~FixedBaseCt() = default;

}  // namespace crypto::secp256k1
