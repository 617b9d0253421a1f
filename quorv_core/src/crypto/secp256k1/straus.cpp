// SPDX-License-Identifier: MIT
// The portable batch products of straus.h.
#include "crypto/secp256k1/straus.h"

#include <algorithm>
#include <cstdlib>

namespace crypto::secp256k1::detail {

namespace {

// One scalar's share of a Straus sum: its NAF over one table.
struct StrausTerm {
  Naf naf;
  TableRef table;
  bool negate;
};

// The operations of a stream: from the top bit position down, a doubling
// (except before the first position's additions) and then the additions of
// that position in term order. Written straight into place: the additions
// of position p start after the (length - 1 - p) doublings and the additions
// of every position above p.
void schedule(Stream& s, const StrausTerm* terms, std::size_t count) {
  constexpr int kPositions = 257 + 8;
  int length = 0;
  std::size_t adds = 0;
  for (std::size_t i = 0; i < count; ++i) {
    length = std::max(length, terms[i].naf.length);
    adds += static_cast<std::size_t>(terms[i].naf.count);
    s.tables[i] = terms[i].table;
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
    const Naf& naf = terms[i].naf;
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
    const Naf& naf = terms[i].naf;
    for (int j = 0; j < naf.count; ++j) {
      const int d = naf.digit[j];
      const bool negative = (d < 0) != terms[i].negate;
      const int entry = (std::abs(d) - 1) / 2;
      const auto pos = static_cast<std::size_t>(naf.position[j]);
      s.ops[next[pos]++] = static_cast<std::uint16_t>(
          (i << kCodeTableShift) | static_cast<std::size_t>(entry << 1) |
          (negative ? 1u : 0u));
    }
  }
}

// Terms for a·(fixed base): one per 64-bit chunk of a.
std::size_t fixed_terms(StrausTerm* terms, const FixedTable& t,
                        const Scalar& a) {
  const Limbs l = a.limbs();
  for (std::size_t k = 0; k < 4; ++k) {
    naf_vartime(terms[k].naf, Limbs{l[k], 0, 0, 0}, FixedTable::kWindow);
    terms[k].table = {&t.odd[k * FixedTable::kCount]};
    terms[k].negate = false;
  }
  return 4;
}

// Terms for c·P_i (the tabled point): the endomorphism halves, each cut at
// bit 64.
std::size_t tabled_terms(StrausTerm* terms, const PointTables& t, std::size_t i,
                         const Scalar& c) {
  SignedLimbs k1, k2;
  split_lambda_vartime(c, k1, k2);
  const GeStorage* bases[2] = {&t.odd[i * PointTables::kPerPoint],
                               &t.beta[i * PointTables::kPerPoint]};
  constexpr std::size_t n = PointTables::kCount;
  const SignedLimbs* halves[2] = {&k1, &k2};
  for (std::size_t h = 0; h < 2; ++h) {
    const Limbs& m = halves[h]->magnitude;
    const GeStorage* base = bases[h];
    naf_vartime(terms[2 * h].naf, Limbs{m[0], 0, 0, 0}, PointTables::kWindow);
    terms[2 * h].table = {base};
    terms[2 * h].negate = halves[h]->negative;
    // Above bit 64 (normally 64 bits; longer only if the split were loose,
    // which costs doublings, never correctness).
    naf_vartime(terms[2 * h + 1].naf, Limbs{m[1], m[2], m[3], 0},
                PointTables::kWindow);
    terms[2 * h + 1].table = {base + n};
    terms[2 * h + 1].negate = halves[h]->negative;
  }
  return 4;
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

}  // namespace

void PointTables::allocate(std::size_t m, util::PageArena* arena) {
  const std::size_t count = m * kPerPoint;
  if (arena != nullptr) {
    odd = arena->take<GeStorage>(count);
    beta = arena->take<GeStorage>(count);
    return;
  }
  own.resize(2 * count);
  odd = std::span(own).first(count);
  beta = std::span(own).subspan(count);
}

FixedTable::FixedTable(std::span<const std::uint64_t, kWords> words)
    : odd(reinterpret_cast<const GeStorage*>(words.data()), kWords / 8) {
  // The words are x then y of each entry, four each: a GeStorage's layout.
  static_assert(sizeof(GeStorage) == 8 * sizeof(std::uint64_t) &&
                alignof(GeStorage) == alignof(std::uint64_t) &&
                kWords == 4 * kCount * 8);
  util::prefault(words.data(), words.size_bytes());
}

std::vector<std::uint64_t> FixedTable::words() const {
  std::vector<std::uint64_t> out;
  out.reserve(kWords);
  for (const GeStorage& e : odd) {
    out.insert(out.end(), std::begin(e.x.n), std::end(e.x.n));
    out.insert(out.end(), std::begin(e.y.n), std::end(e.y.n));
  }
  return out;
}

FixedTable::FixedTable(const Point& p) {
  std::vector<Ge> sub = {ge_from_point(p)};
  for (int k = 1; k < 4; ++k) sub.push_back(shift64_vartime({sub.back()})[0]);
  std::vector<Ge> multiples(4 * kCount);
  odd_multiples_vartime(sub, kCount, multiples.data());
  own_.resize(multiples.size());
  for (std::size_t k = 0; k < multiples.size(); ++k)
    own_[k] = ge_to_storage(multiples[k]);
  odd = own_;
}

void build_point_tables_vartime(std::span<const Point> points,
                                PointTables& out) {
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
  // Lane k's multiple j goes to point k mod m, half k / m.
  auto store = [&](std::size_t k, std::size_t j, Ge e) {
    fe_normalize(e.x);
    fe_normalize(e.y);
    const std::size_t at = (k % m) * PointTables::kPerPoint + (k / m) * n + j;
    out.odd[at] = ge_to_storage(e);
    fe_mul(e.x, e.x, kBeta);
    fe_normalize(e.x);
    out.beta[at] = ge_to_storage(e);
  };
  std::vector<Ge> acc = base;
  std::fill(op.begin(), op.end(), kOpAdd);
  for (std::size_t j = 0;; ++j) {
    for (std::size_t k = 0; k < 2 * m; ++k) store(k, j, acc[k]);
    if (j + 1 == n) break;
    affine_round_vartime(acc.data(), op.data(), step.data(), 2 * m, scratch);
  }
}

std::vector<Stream> straus_streams_vartime(const FixedTable& A,
                                           std::span<const Scalar> a,
                                           const FixedTable* B,
                                           std::span<const Scalar> b,
                                           const PointTables& P,
                                           std::span<const Scalar> c) {
  std::vector<Stream> streams(c.size());
  std::vector<StrausTerm> terms(kMaxTerms);
  for (std::size_t i = 0; i < c.size(); ++i) {
    std::size_t count = fixed_terms(terms.data(), A, a[i]);
    if (B != nullptr) count += fixed_terms(terms.data() + count, *B, b[i]);
    count += tabled_terms(terms.data() + count, P, i, c[i]);
    schedule(streams[i], terms.data(), count);
  }
  return streams;
}

void run_streams_vartime(const std::vector<Stream>& streams,
                         std::vector<Ge>& acc) {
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
      const TableRef& t = s.tables[code >> kCodeTableShift];
      const GeStorage& entry = t.entries[(code >> 1) & kCodeEntries];
      Ge& e = addend[k];
      e = ge_from_storage(entry);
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
        __builtin_prefetch(&s.tables[code >> kCodeTableShift]
                                .entries[(code >> 1) & kCodeEntries]);
    }
    affine_round_vartime(acc.data(), op.data(), addend.data(), n, scratch);
  }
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

}  // namespace crypto::secp256k1::detail
