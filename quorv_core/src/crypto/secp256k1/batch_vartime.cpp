// The variable-time batch products of batch_vartime.h: width-w NAFs of the
// scalars (split by the endomorphism and at bit 64) are scheduled into one
// stream of doublings and table additions per sum (Strauss), and the streams
// run together in group.h's affine batch rounds.
#include "crypto/secp256k1/batch_vartime.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "crypto/secp256k1/group.h"
#include "crypto/secp256k1/lanes.h"
#include "crypto/secp256k1/recode.h"
#include "diagnostics/fatal.h"
#include "util/cpu.h"

namespace crypto::secp256k1 {

namespace detail {

// Sub-base k (P·2^(64k)), odd multiple j: (2j + 1)·2^(64k)·P.
struct VartimeTable {
  static constexpr int kWindow = 9;
  static constexpr std::size_t kCount = std::size_t{1} << (kWindow - 2);
  std::vector<GeStorage> odd;
};

// Point i: odd multiples of P_i, then of 2^64·P_i. The multiples of λP_i
// and λ·2^64·P_i are these with x times β, formed when used: a batch of 252
// points then keeps its tables in 258 KB, well inside a core's L2 cache.
struct PointTables {
  static constexpr int kWindow = 5;
  static constexpr std::size_t kCount = std::size_t{1} << (kWindow - 2);
  static constexpr std::size_t kPerPoint = 2 * kCount;
  std::vector<GeStorage> odd;
};

struct VartimeAccess {
  static const VartimeTable& table(const FixedBaseVartime& b) {
    return *b.table_;
  }
  static const PointTables& tables(const PointTablesVartime& p) {
    return *p.tables_;
  }
};

}  // namespace detail

namespace {

using namespace detail;

// The operations of one Strauss sum, run as a lane: 0xFFFF doubles; any
// other code adds entry (code >> 1) & 127 of table code >> 8, negated when
// bit 0 is set. Leading doublings of infinity are left out.
constexpr std::uint16_t kDoubleCode = 0xFFFF;
constexpr std::size_t kMaxParts = 12;

// Odd multiples of a base, with x to be multiplied by β when `lambda`.
struct TableRef {
  const GeStorage* entries;
  bool lambda;
};

struct Stream {
  std::vector<std::uint16_t> ops;
  TableRef tables[kMaxParts];
  std::size_t count = 0;
};

struct StraussPart {
  Naf naf;
  TableRef table;
  bool negate;
};

// The operations of a stream: from the top bit position down, a doubling
// (except before the first position's additions) and then the additions of
// that position in part order. Written straight into place: the additions
// of position p start after the (length - 1 - p) doublings and the additions
// of every position above p.
void schedule(Stream& s, const StraussPart* parts, std::size_t count) {
  constexpr int kPositions = 257 + 8;
  int length = 0;
  std::size_t adds = 0;
  for (std::size_t i = 0; i < count; ++i) {
    length = std::max(length, parts[i].naf.length);
    adds += static_cast<std::size_t>(parts[i].naf.count);
    s.tables[i] = parts[i].table;
  }
  s.count = count;
  if (adds == 0) {
    s.ops.clear();
    return;
  }
  const auto len = static_cast<std::size_t>(length);
  std::uint16_t next[kPositions];
  std::uint8_t fill[kPositions];
  std::fill(fill, fill + len, std::uint8_t{0});
  for (std::size_t i = 0; i < count; ++i) {
    const Naf& naf = parts[i].naf;
    for (int j = 0; j < naf.count; ++j)
      ++fill[static_cast<std::size_t>(naf.position[j])];
  }
  s.ops.resize(len - 1 + adds);
  std::size_t at = 0;
  for (std::size_t bit = len; bit-- > 0;) {
    if (bit + 1 < len) s.ops[at++] = kDoubleCode;
    next[bit] = static_cast<std::uint16_t>(at);
    at += fill[bit];
  }
  for (std::size_t i = 0; i < count; ++i) {
    const Naf& naf = parts[i].naf;
    for (int j = 0; j < naf.count; ++j) {
      const int d = naf.digit[j];
      const bool negative = (d < 0) != parts[i].negate;
      const int entry = (std::abs(d) - 1) / 2;
      const auto pos = static_cast<std::size_t>(naf.position[j]);
      s.ops[next[pos]++] = static_cast<std::uint16_t>(
          (i << 8) | static_cast<std::size_t>(entry << 1) |
          (negative ? 1u : 0u));
    }
  }
}

// Row r of the lanes' plan (AffineLanes::begin_round): one word per lane,
// the table entry's address and flags of stream k's operation r, a
// doubling, or nothing (past the stream's end and past the streams).
void plan_row(const std::vector<Stream>& streams, std::size_t r,
              std::uint64_t* row, std::size_t width) {
  const std::size_t n = streams.size();
  for (std::size_t k = 0; k < width; ++k) {
    if (k >= n || r >= streams[k].ops.size()) {
      row[k] = lanes::kPlanNone;
      continue;
    }
    const Stream& s = streams[k];
    const std::uint16_t code = s.ops[r];
    // Arithmetic, not branches, on the kind of operation and its flags
    // (coin tosses to a branch predictor): a doubling reads entry 0 of table
    // 0 (always present) and masks the word away.
    const std::uint64_t dbl = code == kDoubleCode ? 1 : 0;
    const std::uint64_t keep = dbl - 1;
    const TableRef& t = s.tables[(code >> 8) & keep];
    const auto address = reinterpret_cast<std::uintptr_t>(
        t.entries[((code >> 1) & 127) & keep].x.n);
    const std::uint64_t add = address |
                              (std::uint64_t{code & 1u} * lanes::kPlanNegate) |
                              (std::uint64_t{t.lambda} * lanes::kPlanLambda);
    row[k] = (add & keep) | (dbl * lanes::kPlanDouble);
  }
}

// run_streams on vector lanes (vector/affine_lanes.h): the same operations
// in the same rounds. Each round's row of words is made from the streams
// while the round before runs, so a round reads one row in order and gathers
// its addends eight at a time.
void run_streams_lanes(const std::vector<Stream>& streams,
                       std::vector<Ge>& acc) {
  const std::size_t n = streams.size();
  lanes::AffineLanes state(n);
  const std::size_t width = state.groups() * lanes::kLanes;
  std::size_t rounds = 0;
  for (const Stream& s : streams) rounds = std::max(rounds, s.ops.size());
  const auto rows = std::make_unique_for_overwrite<std::uint64_t[]>(2 * width);
  std::uint64_t* row = rows.get();
  std::uint64_t* next = rows.get() + width;
  if (rounds > 0) plan_row(streams, 0, row, width);
  for (std::size_t r = 0; r < rounds; ++r) {
    const bool more = r + 1 < rounds;
    if (more) plan_row(streams, r + 1, next, width);
    lanes_round(state, row, more ? next : nullptr);
    std::swap(row, next);
  }
  acc.clear();
  acc.reserve(n);
  for (std::size_t k = 0; k < n; ++k) acc.push_back(lanes_get(state, k));
}

// Runs every stream to its end from infinity; the results land in acc.
void run_streams(const std::vector<Stream>& streams, std::vector<Ge>& acc) {
  if (util::cpu::vector_lanes_enabled()) {
    run_streams_lanes(streams, acc);
    return;
  }
  const std::size_t n = streams.size();
  acc.assign(n, Ge{fe_from_int(0), fe_from_int(0), true});
  std::vector<std::size_t> pos(n, 0);
  std::vector<std::uint8_t> op(n);
  std::vector<Ge> addend(n);
  RoundScratch scratch;
  while (true) {
    bool any = false;
    for (std::size_t k = 0; k < n; ++k) {
      const Stream& s = streams[k];
      if (pos[k] == s.ops.size()) {
        op[k] = kOpNone;
        continue;
      }
      any = true;
      const std::uint16_t code = s.ops[pos[k]++];
      if (code == kDoubleCode) {
        op[k] = kOpDouble;
        continue;
      }
      const TableRef& t = s.tables[code >> 8];
      const GeStorage& entry = t.entries[(code >> 1) & 127];
      Ge& e = addend[k];
      e = ge_from_storage(entry);
      if (t.lambda) fe_mul(e.x, e.x, kBeta);
      if (code & 1) fe_negate(e.y, e.y, 1);
      op[k] = kOpAdd;
    }
    if (!any) break;
    // The next round's entries are at random places in the tables: ask for
    // them now, so that they arrive while this round computes.
    for (std::size_t k = 0; k < n; ++k) {
      const Stream& s = streams[k];
      if (pos[k] == s.ops.size()) continue;
      const std::uint16_t code = s.ops[pos[k]];
      if (code != kDoubleCode)
        __builtin_prefetch(&s.tables[code >> 8].entries[(code >> 1) & 127]);
    }
    affine_round_vartime(acc.data(), op.data(), addend.data(), n, scratch);
  }
}

// Parts for a·(fixed base): one per 64-bit chunk of a.
std::size_t fixed_parts(StraussPart* parts, const VartimeTable& t,
                        const Scalar& a) {
  const Limbs l = a.limbs();
  for (std::size_t k = 0; k < 4; ++k) {
    naf_vartime(parts[k].naf, Limbs{l[k], 0, 0, 0}, VartimeTable::kWindow);
    parts[k].table = {&t.odd[k * VartimeTable::kCount], false};
    parts[k].negate = false;
  }
  return 4;
}

// Parts for c·P_i: the endomorphism halves, each cut at bit 64.
std::size_t point_parts(StraussPart* parts, const PointTables& t, std::size_t i,
                        const Scalar& c) {
  SignedLimbs k1, k2;
  split_lambda_vartime(c, k1, k2);
  const GeStorage* base = &t.odd[i * PointTables::kPerPoint];
  constexpr std::size_t n = PointTables::kCount;
  const SignedLimbs* halves[2] = {&k1, &k2};
  for (std::size_t h = 0; h < 2; ++h) {
    const Limbs& m = halves[h]->magnitude;
    naf_vartime(parts[2 * h].naf, Limbs{m[0], 0, 0, 0}, PointTables::kWindow);
    parts[2 * h].table = {base, h == 1};
    parts[2 * h].negate = halves[h]->negative;
    // Above bit 64 (normally 64 bits; longer only if the split were loose,
    // which costs doublings, never correctness).
    naf_vartime(parts[2 * h + 1].naf, Limbs{m[1], m[2], m[3], 0},
                PointTables::kWindow);
    parts[2 * h + 1].table = {base + n, h == 1};
    parts[2 * h + 1].negate = halves[h]->negative;
  }
  return 4;
}

std::optional<Compressed> compress_vartime(Ge p) {
  if (p.infinity) return std::nullopt;
  fe_normalize(p.x);
  fe_normalize(p.y);
  Compressed out;
  out[0] = static_cast<std::uint8_t>(0x02 | fe_is_odd(p.y));
  fe_get_b32(out.data() + 1, p.x);
  return out;
}

// (2j + 1)·bases[k] into out[k·count + j], for finite affine bases
// (one-off tables: Jacobian arithmetic and one normalisation).
void odd_multiples_vartime(const std::vector<Ge>& bases, std::size_t count,
                           Ge* out) {
  const std::size_t m = bases.size();
  std::vector<Gej> jac(m * count);
  std::vector<Fe> scratch(m * count);
  std::vector<Ge> doubled(m);
  for (std::size_t k = 0; k < m; ++k)
    gej_double_vartime(jac[k], gej_from_ge(bases[k]));
  gej_normalize_all_vartime(jac.data(), doubled.data(), m, scratch.data());
  for (std::size_t k = 0; k < m; ++k) {
    Gej* row = &jac[k * count];
    row[0] = gej_from_ge(bases[k]);
    for (std::size_t j = 1; j < count; ++j)
      gej_add_ge_vartime(row[j], row[j - 1], doubled[k]);
  }
  gej_normalize_all_vartime(jac.data(), out, m * count, scratch.data());
}

// 2^64·p for each finite affine p, normalised together.
std::vector<Ge> shift64_vartime(const std::vector<Ge>& points) {
  std::vector<Gej> jac(points.size());
  for (std::size_t k = 0; k < points.size(); ++k) {
    jac[k] = gej_from_ge(points[k]);
    for (int d = 0; d < 64; ++d) gej_double_vartime(jac[k], jac[k]);
  }
  std::vector<Ge> out(points.size());
  std::vector<Fe> scratch(points.size());
  gej_normalize_all_vartime(jac.data(), out.data(), out.size(), scratch.data());
  return out;
}

void lincomb_impl(const VartimeTable& A, std::span<const Scalar> a,
                  const VartimeTable* B, std::span<const Scalar> b,
                  const PointTables& P, std::size_t p_size,
                  std::span<const Scalar> c,
                  std::span<std::optional<Compressed>> out) {
  const std::size_t n = p_size;
  diagnostics::expect(a.size() == n && c.size() == n && out.size() == n &&
                          (B == nullptr || b.size() == n),
                      "lincomb_batch_vartime: sizes differ");
  std::vector<Stream> streams(n);
  {
    std::vector<StraussPart> parts(kMaxParts);
    for (std::size_t i = 0; i < n; ++i) {
      std::size_t count = fixed_parts(parts.data(), A, a[i]);
      if (B != nullptr) count += fixed_parts(parts.data() + count, *B, b[i]);
      count += point_parts(parts.data() + count, P, i, c[i]);
      schedule(streams[i], parts.data(), count);
    }
  }
  std::vector<Ge> acc;
  run_streams(streams, acc);
  for (std::size_t i = 0; i < n; ++i) out[i] = compress_vartime(acc[i]);
}

}  // namespace

// --- FixedBaseVartime -------------------------------------------------------

FixedBaseVartime::FixedBaseVartime(const Point& p)
    : point_(p), table_(std::make_unique<detail::VartimeTable>()) {
  std::vector<Ge> sub = {ge_from_point(p)};
  for (int k = 1; k < 4; ++k) sub.push_back(shift64_vartime({sub.back()})[0]);
  std::vector<Ge> odd(4 * VartimeTable::kCount);
  odd_multiples_vartime(sub, VartimeTable::kCount, odd.data());
  table_->odd.resize(odd.size());
  for (std::size_t k = 0; k < odd.size(); ++k) {
    table_->odd[k] = ge_to_storage(odd[k]);
  }
}

FixedBaseVartime::FixedBaseVartime(const Point& p,
                                   std::span<const std::uint64_t, kWords> words)
    : point_(p), table_(std::make_unique<detail::VartimeTable>()) {
  static_assert(sizeof(GeStorage) == 8 * sizeof(std::uint64_t) &&
                kWords == 4 * VartimeTable::kCount * 8);
  table_->odd.resize(kWords / 8);
  for (std::size_t k = 0; k < table_->odd.size(); ++k) {
    GeStorage& e = table_->odd[k];
    std::copy_n(&words[8 * k], 4, e.x.n);
    std::copy_n(&words[8 * k + 4], 4, e.y.n);
  }
}

std::vector<std::uint64_t> FixedBaseVartime::words() const {
  std::vector<std::uint64_t> out;
  out.reserve(kWords);
  for (const GeStorage& e : table_->odd) {
    out.insert(out.end(), std::begin(e.x.n), std::end(e.x.n));
    out.insert(out.end(), std::begin(e.y.n), std::end(e.y.n));
  }
  return out;
}

FixedBaseVartime::~FixedBaseVartime() = default;

// --- PointTablesVartime -----------------------------------------------------

namespace {

// The tables of PointTablesVartime on vector lanes: the same rounds as the
// portable construction below, the accumulators kept lane-major throughout
// and the entries stored eight at a time.
void point_tables_lanes(std::span<const Point> points, PointTables& out) {
  using lanes::kLanes;
  constexpr std::size_t n = PointTables::kCount;
  const std::size_t m = points.size();
  lanes::AffineLanes base(2 * m);
  for (std::size_t i = 0; i < m; ++i) {
    const Ge p = ge_from_point(points[i]);
    lanes_set(base, i, p);
    lanes_set(base, m + i, p);
  }
  const std::size_t groups = base.groups();
  const std::vector<std::uint8_t> none(groups, 0), all(groups, 0xFF);
  std::vector<std::uint8_t> upper(groups, 0);
  for (std::size_t k = m; k < 2 * m; ++k)
    upper[k / kLanes] =
        static_cast<std::uint8_t>(upper[k / kLanes] | (1u << (k % kLanes)));
  for (int d = 0; d < 64; ++d)
    lanes_round(base, upper.data(), none.data(), nullptr, nullptr);
  lanes::AffineLanes step = base;
  lanes_round(step, all.data(), none.data(), nullptr, nullptr);
  out.odd.resize(m * PointTables::kPerPoint);
  lanes::AffineLanes acc = base;
  for (std::size_t j = 0;; ++j) {
    for (std::size_t g = 0; g < groups; ++g) {
      std::uint64_t* slots[kLanes] = {};
      for (std::size_t l = 0; l < kLanes; ++l) {
        const std::size_t k = g * kLanes + l;
        if (k < 2 * m)
          slots[l] =
              out.odd[(k % m) * PointTables::kPerPoint + (k / m) * n + j].x.n;
      }
      acc.store_entries(g, slots);
    }
    if (j + 1 == n) break;
    lanes_round(acc, none.data(), all.data(), step.x(), step.y());
  }
}

}  // namespace

PointTablesVartime::PointTablesVartime(std::span<const Point> points)
    : size_(points.size()), tables_(std::make_unique<detail::PointTables>()) {
  if (util::cpu::vector_lanes_enabled()) {
    point_tables_lanes(points, *tables_);
    return;
  }
  constexpr std::size_t n = PointTables::kCount;
  const std::size_t m = points.size();
  // Lanes 0..m-1 work on P_i, lanes m..2m-1 on 2^64·P_i; all in affine
  // rounds (see affine_round_vartime).
  std::vector<Ge> base(2 * m);
  for (std::size_t i = 0; i < m; ++i) base[i] = ge_from_point(points[i]);
  RoundScratch scratch;
  std::vector<std::uint8_t> op(2 * m, kOpDouble);
  // 2^64·P_i by 64 doublings of the upper lanes.
  for (std::size_t i = 0; i < m; ++i) base[m + i] = base[i];
  std::fill(op.begin(), op.begin() + static_cast<std::ptrdiff_t>(m), kOpNone);
  for (int d = 0; d < 64; ++d)
    affine_round_vartime(base.data(), op.data(), nullptr, 2 * m, scratch);
  // The steps 2·P_i and 2^65·P_i.
  std::vector<Ge> step = base;
  std::fill(op.begin(), op.end(), kOpDouble);
  affine_round_vartime(step.data(), op.data(), nullptr, 2 * m, scratch);
  // Odd multiples: each lane adds its step count - 1 times.
  tables_->odd.resize(m * PointTables::kPerPoint);
  // Lane k's multiple j goes to point k mod m, half k / m.
  auto store = [&](std::size_t k, std::size_t j, Ge e) {
    fe_normalize(e.x);
    fe_normalize(e.y);
    tables_->odd[(k % m) * PointTables::kPerPoint + (k / m) * n + j] =
        ge_to_storage(e);
  };
  std::vector<Ge> acc = base;
  std::fill(op.begin(), op.end(), kOpAdd);
  for (std::size_t j = 0;; ++j) {
    for (std::size_t k = 0; k < 2 * m; ++k) store(k, j, acc[k]);
    if (j + 1 == n) break;
    affine_round_vartime(acc.data(), op.data(), step.data(), 2 * m, scratch);
  }
}

PointTablesVartime::~PointTablesVartime() = default;

void lincomb_batch_vartime(const FixedBaseVartime& A, std::span<const Scalar> a,
                           const PointTablesVartime& P,
                           std::span<const Scalar> c,
                           std::span<std::optional<Compressed>> out) {
  lincomb_impl(VartimeAccess::table(A), a, nullptr, {},
               VartimeAccess::tables(P), P.size(), c, out);
}

void lincomb_batch_vartime(const FixedBaseVartime& A, std::span<const Scalar> a,
                           const FixedBaseVartime& B, std::span<const Scalar> b,
                           const PointTablesVartime& P,
                           std::span<const Scalar> c,
                           std::span<std::optional<Compressed>> out) {
  lincomb_impl(VartimeAccess::table(A), a, &VartimeAccess::table(B), b,
               VartimeAccess::tables(P), P.size(), c, out);
}

std::vector<Point> doublings_vartime(const Point& p, std::size_t count) {
  std::vector<Gej> jac(count);
  Gej acc = gej_from_ge(ge_from_point(p));
  for (std::size_t i = 0; i < count; ++i) {
    jac[i] = acc;
    gej_double_vartime(acc, acc);
  }
  std::vector<Ge> affine(count);
  std::vector<Fe> scratch(count);
  gej_normalize_all_vartime(jac.data(), affine.data(), count, scratch.data());
  std::vector<Point> out;
  out.reserve(count);
  for (const Ge& g : affine) {
    // 2^i·p is never infinity for i < 256 (the group order is prime and odd).
    diagnostics::expect(!g.infinity, "secp256k1 doubling at infinity");
    out.push_back(point_from_ge_vartime(g));
  }
  return out;
}

}  // namespace crypto::secp256k1
