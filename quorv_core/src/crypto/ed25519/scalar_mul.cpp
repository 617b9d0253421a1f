// SPDX-License-Identifier: MIT
// The scalar multiplications of point.h.

#include <algorithm>
#include <array>
#include <vector>

#include "crypto/ed25519/fixed_tables.h"
#include "crypto/ed25519/point.h"
#include "crypto/ed25519/recode.h"
#include "util/published.h"

namespace crypto::ed25519 {

using detail::AffineNiels;
using detail::Completed;
using detail::Extended;
using detail::PointAccess;
using detail::Projective;
using detail::ProjectiveNiels;

namespace {

// A digit d in [-8, 8] as (|d|, d < 0), without branching on d.
struct SignedDigit {
  std::uint8_t abs;
  std::uint8_t negative;
};

SignedDigit split(std::int8_t d) {
  // The shift on the unsigned byte leaves just the sign bit. For d = -3, negative is 1 and m is
  // -1, so d ^ m = 2 and adding 1 gives 3; for d = 5 both are 0 and d passes through.
  const auto negative =
      static_cast<std::uint8_t>(static_cast<std::uint8_t>(d) >> 7);
  const int m = -static_cast<int>(negative);
  return {static_cast<std::uint8_t>((d ^ m) + negative), negative};
}

// d · P from the table 1P..8P, reading all eight entries.
template <class Niels>
Niels select_digit(const Niels* table, std::int8_t d) {
  const SignedDigit s = split(d);
  // For d = 0 no j matches below and the identity remains, so a zero digit still costs a full
  // addition and stays hidden.
  Niels r = Niels::identity();
  for (std::uint8_t j = 1; j <= 8; ++j)
    r = Niels::select(r, table[j - 1], util::ct::eq_small(s.abs, j));
  return r.conditional_negate(s.negative);
}

// P, 3P, 5P, ..., 15P: the table of a width-5 NAF.
std::array<ProjectiveNiels, 8> odd_multiples(const Extended& p) {
  // Adding 2P at each step walks the odd multiples, so table[j] holds (2j + 1)P.
  const ProjectiveNiels p2 = p.dbl().to_extended().to_niels();
  std::array<ProjectiveNiels, 8> table;
  Extended cur = p;
  table[0] = cur.to_niels();
  for (std::size_t j = 1; j < table.size(); ++j) {
    cur = cur.add(p2).to_extended();
    table[j] = cur.to_niels();
  }
  return table;
}

// Adds (digit > 0) or subtracts the odd multiple |digit| of a NAF table.
template <class Table>
Completed add_digit(const Completed& t, std::int8_t digit, const Table& table) {
  // The digit must be odd, so halving it rounds down to its table index: 5 picks table[2] = 5P,
  // and -7 picks table[3] = 7P, to be subtracted. A zero digit would wrongly subtract table[0], so
  // callers test for it first.
  if (digit > 0)
    return t.to_extended().add(table[static_cast<std::size_t>(digit / 2)]);
  return t.to_extended().sub(table[static_cast<std::size_t>(-digit / 2)]);
}

// The highest index at which either recoding has a non-zero digit, or -1.
int top_digit(const std::array<std::int8_t, 256>& a,
              const std::array<std::int8_t, 256>& b) {
  for (int i = 255; i >= 0; --i)
    if (a[static_cast<std::size_t>(i)] != 0 ||
        b[static_cast<std::size_t>(i)] != 0)
      return i;
  return -1;
}

// Interleaved NAF evaluation of sum over k of na[k]·(table of point k). One
// doubling per digit position, one addition per non-zero digit.
template <class TableA, class TableB>
Extended straus_vartime(const std::array<std::int8_t, 256>& na,
                        const TableA& ta,
                        const std::array<std::int8_t, 256>& nb,
                        const TableB& tb) {
  const int top = top_digit(na, nb);
  // With both scalars zero there is nothing to add. Past this return the loop runs at least once,
  // so t is set before it is read.
  if (top < 0) return Extended::identity();
  Projective r = Extended::identity().to_projective();
  Completed t{};
  // Both terms share the doublings, from the top digit down. The width-5 NAF of 31 is 1 at
  // position 5 and -1 at position 0: r becomes P, five doublings make it 32P, and the last digit
  // takes P away.
  for (int i = top; i >= 0; --i) {
    const auto k = static_cast<std::size_t>(i);
    // Doubling needs no T coordinate, so r is kept projective; add_digit converts to extended form
    // only where a non-zero digit calls for an addition.
    t = r.dbl();
    if (na[k] != 0) t = add_digit(t, na[k], ta);
    if (nb[k] != 0) t = add_digit(t, nb[k], tb);
    r = t.to_projective();
  }
  return t.to_extended();
}

// Affine Niels forms of the points, with one shared inversion.
std::vector<AffineNiels> to_affine_niels(const std::vector<Extended>& pts) {
  std::vector<Fe> zinv(pts.size());
  for (std::size_t i = 0; i < pts.size(); ++i) zinv[i] = pts[i].Z;
  invert_all(zinv);
  std::vector<AffineNiels> out(pts.size());
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const Fe x = pts[i].X * zinv[i];
    const Fe y = pts[i].Y * zinv[i];
    // The entry is (y + x, y - x, 2dxy), with x = X/Z and y = Y/Z. Z is thereby 1 and need not be
    // stored.
    out[i] = {y + x, y - x, (x * y) * kEdwardsD2};
  }
  return out;
}

// One row for each radix-16 digit and one column for each magnitude 1 to 8; a digit of 0 has no
// column, and the sign is applied after the lookup.
constexpr std::size_t kRows = 64;
constexpr std::size_t kColumns = 8;
constexpr std::size_t kOddMultiples = 64;  // width-8 NAF digits: 1, 3, ..., 127
constexpr std::size_t kSubTables = 4;      // of 2^(64k) times the point
constexpr std::size_t kTabledOdd = 4;      // width-4 NAF digits: 1, 3, 5, 7

}  // namespace

// Fixed-window multiplication for a secret s: the number and order of doublings, additions and
// table reads are the same for every scalar.
Point operator*(const Scalar& s, const Point& p) {
  const Extended& base = PointAccess::get(p);
  std::array<ProjectiveNiels, 8> table;
  Extended multiple = base;
  table[0] = base.to_niels();
  for (std::size_t j = 1; j < table.size(); ++j) {
    // Adding P each time makes table[j] = (j + 1)P, the layout select_digit expects.
    multiple = multiple.add(table[0]).to_extended();
    table[j] = multiple.to_niels();
  }

  const auto digits = detail::radix16(s);
  Extended q = Extended::identity()
                   .add(select_digit(table.data(), (*digits)[63]))
                   .to_extended();
  // Horner's rule from digit 62 down to 0; the test before the decrement ends the loop without
  // wrapping the unsigned index. For s = 40 the low digits are -8 and 3: q reaches 3P, is
  // multiplied by 16 to 48P, and adding -8P leaves 40P.
  for (std::size_t i = 63; i-- > 0;)
    q = detail::times_pow2(q, 4)
            .add(select_digit(table.data(), (*digits)[i]))
            .to_extended();
  return PointAccess::make(q);
}

Point mul_vartime(const Scalar& s, const Point& p) {
  // An all-zero recoding stands in for the missing second term. None of its digits leads to a
  // lookup, so the table passed along with it is not read.
  static const std::array<std::int8_t, 256> kNone{};
  const auto table = odd_multiples(PointAccess::get(p));
  return PointAccess::make(
      straus_vartime(detail::wnaf_vartime(s, 5), table, kNone, table));
}

// Computes aA + bB in one pass over the digits, so the second product adds additions but no
// further run of doublings.
Point double_mul_vartime(const Scalar& a, const Point& A, const Scalar& b,
                         const Point& B) {
  const auto ta = odd_multiples(PointAccess::get(A));
  const auto tb = odd_multiples(PointAccess::get(B));
  return PointAccess::make(straus_vartime(detail::wnaf_vartime(a, 5), ta,
                                          detail::wnaf_vartime(b, 5), tb));
}

FixedBaseCt::FixedBaseCt(const Point& p) : point_(p) {
  // Rows of (j+1)·16^i·P, normalised with one inversion.
  std::vector<Extended> pts(kRows * kColumns);
  Extended row_base = PointAccess::get(p);
  for (std::size_t i = 0; i < kRows; ++i) {
    // Adding the row's first point each time gives row[j] = (j + 1)·row_base.
    const ProjectiveNiels step = row_base.to_niels();
    Extended* row = &pts[i * kColumns];
    row[0] = row_base;
    for (std::size_t j = 1; j < kColumns; ++j)
      row[j] = row[j - 1].add(step).to_extended();
    // The last entry is 8·16^i·P, so one doubling gives 16^(i+1)·P, the start of the next row.
    row_base = row[kColumns - 1].dbl().to_extended();
  }
  radix16_ = to_affine_niels(pts);
}

Point FixedBaseCt::mul(const Scalar& s) const {
  const auto digits = detail::radix16(s);
  Extended q = Extended::identity();
  // Row i already carries the weight 16^i, so no doublings are needed. For s = 40, row 0 gives -8P
  // and row 1 gives 3·16P. Zero digits add the identity, which keeps the count at 64 additions for
  // every scalar.
  for (std::size_t i = 0; i < kRows; ++i)
    q = q.add(select_digit(&radix16_[i * kColumns], (*digits)[i]))
            .to_extended();
  return PointAccess::make(q);
}

FixedBaseVartime::FixedBaseVartime(const Point& p) : point_(p) {
  // The odd multiples of each sub-base, normalised with one inversion.
  std::vector<Extended> pts(kSubTables * kOddMultiples);
  Extended shifted = PointAccess::get(p);
  for (std::size_t k = 0; k < kSubTables; ++k) {
    // The sub-base is 2^(64k)·P: sub-table 0 starts from P itself, and each later one is 64
    // doublings on from the one before.
    if (k > 0) shifted = detail::times_pow2(shifted, 64);
    Extended* odd = &pts[k * kOddMultiples];
    const ProjectiveNiels p2 = shifted.dbl().to_extended().to_niels();
    odd[0] = shifted;
    // odd[j] is (2j + 1) times the sub-base, up to 127 times, the largest digit a width-8 NAF can
    // have.
    for (std::size_t j = 1; j < kOddMultiples; ++j)
      odd[j] = odd[j - 1].add(p2).to_extended();
  }
  odd_ = to_affine_niels(pts);
}

// Loads a table in the layout words() writes, skipping the doublings, additions and inversion of
// the other constructor. The words must belong to the same p, as they are taken as given and not
// compared with it.
FixedBaseVartime::FixedBaseVartime(const Point& p,
                                   std::span<const Word, kWords> words)
    : point_(p), odd_(kSubTables * kOddMultiples) {
  constexpr std::size_t kFe = Fe::kLimbCount;
  static_assert(kWords == kSubTables * kOddMultiples * 3 * kFe);
  // Reads one field element whose first limb is at index `at`. An entry is three of these in the
  // order y + x, y - x, 2dxy.
  const auto fe = [&](std::size_t at) {
    FeLoose::Limbs l;
    for (std::size_t i = 0; i < kFe; ++i) l[i] = words[at + i];
    return FeLoose::from_limbs(l);
  };
  for (std::size_t i = 0; i < odd_.size(); ++i)
    odd_[i] = {fe(3 * kFe * i), fe(3 * kFe * i + kFe),
               fe(3 * kFe * i + 2 * kFe)};
}

std::vector<FixedBaseVartime::Word> FixedBaseVartime::words() const {
  std::vector<Word> out;
  out.reserve(kWords);
  for (const AffineNiels& e : odd_)
    for (const FeLoose* f : {&e.ypx, &e.ymx, &e.xy2d}) {
      // A field element can have several limb forms, above all the uncarried y + x. Going through
      // the byte encoding picks a single one, so equal tables give equal words.
      const Fe canonical = Fe::from_bytes(f->carry().to_bytes());
      out.insert(out.end(), canonical.limbs().begin(), canonical.limbs().end());
    }
  return out;
}

Point FixedBaseVartime::double_mul_vartime(const Scalar& a, const Scalar& b,
                                           const Point& P) const {
  const auto tp = odd_multiples(PointAccess::get(P));
  // The stored point can use width 8, since its 64 odd multiples are already there and wider
  // digits mean fewer additions. P's table is built on each call, so it stays at width 5 with
  // eight entries. Only sub-table 0, the first 64 entries of odd_, is reached, as these digits are
  // not split into chunks.
  return PointAccess::make(straus_vartime(
      detail::wnaf_vartime(a, 8), odd_.data(), detail::wnaf_vartime(b, 5), tp));
}

PointTablesVartime::PointTablesVartime(const Point& p) {
  Extended shifted = PointAccess::get(p);
  // The same sub-bases as in FixedBaseVartime but only four odd multiples of each, left in
  // projective form so that no inversion is needed.
  for (std::size_t k = 0; k < kSubTables; ++k) {
    if (k > 0) shifted = detail::times_pow2(shifted, 64);
    const ProjectiveNiels p2 = shifted.dbl().to_extended().to_niels();
    Extended cur = shifted;
    odd_[k * kTabledOdd] = cur.to_niels();
    for (std::size_t j = 1; j < kTabledOdd; ++j) {
      cur = cur.add(p2).to_extended();
      odd_[k * kTabledOdd + j] = cur.to_niels();
    }
  }
}

namespace detail {

// Lends the free functions below the private tables. The pointers are borrowed, so the table
// object must outlive every term built from them.
struct TableAccess {
  static const AffineNiels* odd(const FixedBaseVartime& b) {
    return b.odd_.data();
  }
  static const ProjectiveNiels* odd(const PointTablesVartime& p) {
    return p.odd_.data();
  }
};

}  // namespace detail

namespace {

// One term of a lincomb_vartime: the NAF of its scalar and the sub-tables of
// its point, `stride` entries apart.
template <class Entry>
struct StrausTerm {
  std::array<std::int8_t, 256> naf;
  const Entry* tables;
  // Also the size of one sub-table: 64 entries for a fixed point, 4 for a tabled one. It must
  // match the NAF width, or a digit would index into the next sub-table.
  std::size_t stride;
};

// A NAF digit d at position 64k + q stands for d·2^q·(2^(64k)·point), so one
// walk over q = 63..0 adds each chunk k from sub-table k.
Extended chunked_straus_vartime(const StrausTerm<AffineNiels>* fixed,
                                std::size_t fixed_count,
                                const StrausTerm<ProjectiveNiels>& tabled) {
  // Whether any scalar has a non-zero digit at q, 64 + q, 128 + q or 192 + q, the positions
  // handled in the same step.
  auto any_at = [&](std::size_t q) {
    for (std::size_t k = 0; k < kSubTables; ++k) {
      if (tabled.naf[64 * k + q] != 0) return true;
      for (std::size_t f = 0; f < fixed_count; ++f)
        if (fixed[f].naf[64 * k + q] != 0) return true;
    }
    return false;
  };
  int top = 63;
  while (top >= 0 && !any_at(static_cast<std::size_t>(top))) --top;
  if (top < 0) return Extended::identity();
  Projective r = Extended::identity().to_projective();
  Completed t{};
  // At most 64 doublings cover all 256 positions. A digit d at position 130 = 64·2 + 2 is added
  // from sub-table 2 at q = 2 and doubled twice more, giving d·2^2·2^128.
  for (int q = top; q >= 0; --q) {
    const auto u = static_cast<std::size_t>(q);
    t = r.dbl();
    for (std::size_t k = 0; k < kSubTables; ++k) {
      for (std::size_t f = 0; f < fixed_count; ++f)
        if (const std::int8_t d = fixed[f].naf[64 * k + u]; d != 0)
          t = add_digit(t, d, fixed[f].tables + k * fixed[f].stride);
      if (const std::int8_t d = tabled.naf[64 * k + u]; d != 0)
        t = add_digit(t, d, tabled.tables + k * tabled.stride);
    }
    r = t.to_projective();
  }
  return t.to_extended();
}

StrausTerm<AffineNiels> fixed_term(const FixedBaseVartime& A, const Scalar& a) {
  return {detail::wnaf_vartime(a, 8), detail::TableAccess::odd(A),
          kOddMultiples};
}

StrausTerm<ProjectiveNiels> tabled_term(const PointTablesVartime& P,
                                        const Scalar& c) {
  // Width 4 keeps digits within -7 to 7, whose odd magnitudes are exactly the four entries stored
  // per sub-table.
  return {detail::wnaf_vartime(c, 4), detail::TableAccess::odd(P), kTabledOdd};
}

}  // namespace

Point lincomb_vartime(const FixedBaseVartime& A, const Scalar& a,
                      const PointTablesVartime& P, const Scalar& c) {
  const StrausTerm<AffineNiels> fixed[1] = {fixed_term(A, a)};
  return PointAccess::make(chunked_straus_vartime(fixed, 1, tabled_term(P, c)));
}

Point lincomb_vartime(const FixedBaseVartime& A, const Scalar& a,
                      const FixedBaseVartime& B, const Scalar& b,
                      const PointTablesVartime& P, const Scalar& c) {
  // Both fixed terms and the tabled one share the same doublings, so B costs only its additions.
  const StrausTerm<AffineNiels> fixed[2] = {fixed_term(A, a), fixed_term(B, b)};
  return PointAccess::make(chunked_straus_vartime(fixed, 2, tabled_term(P, c)));
}

// Made on first use and published without a lock (util/published.h): a fork
// during another thread's first use never leaves the child waiting.
const FixedBaseCt& base_table() {
  // Constant initialisation spares the static the guard that a local initialised at run time would
  // take, and on which a forked child could hang.
  static constinit util::Published<FixedBaseCt> table;
  return table.get([] { return FixedBaseCt(Point::base()); });
}

const FixedBaseVartime& base_vartime_table() {
  static constinit util::Published<FixedBaseVartime> table;
  // The points come from stored words, so first use only loads limbs and does no curve arithmetic.
  return table.get(
      [] { return FixedBaseVartime(Point::base(), detail::kBVartimeWords); });
}

Point mul_base(const Scalar& s) { return base_table().mul(s); }

}  // namespace crypto::ed25519
