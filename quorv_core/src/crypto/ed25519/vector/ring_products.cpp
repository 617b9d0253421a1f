// The ring check's Ed25519 products on lanes: eight rings at a time, lane l
// computing a·A (+ b·B) + c·P for ring l of the group.
//
// The portable lincomb_vartime adds a NAF digit wherever a scalar has one;
// lanes cannot each skip their own zero digits, so here every scalar is cut
// into signed fixed-width digits instead (radix 2^8 for fixed points, radix
// 16 for the tabled ones) over tables that hold every signed multiple, the
// identity included: at each digit position every lane adds its entry,
// fetched from its own table row by row and transposed into the lanes. The
// integer combination is the same, so the point is the same (exactly, also with
// torsion).
#include <algorithm>

#include "crypto/ed25519/recode.h"
#include "crypto/ed25519/vector/group.h"
#include "crypto/ed25519/vector/lanes.h"

namespace crypto::ed25519::vector {

using detail::AffineNiels;
using detail::Extended;
using detail::PointAccess;
using detail::ProjectiveNiels;

namespace {

constexpr std::size_t kRingRows = kSubTables * kRingEntries;  // per point

std::size_t whole_groups(std::size_t n) {
  return (n + kLanes - 1) / kLanes * kLanes;
}

const Extended& identity_extended() {
  static const Extended e = Extended::identity();
  return e;
}

QUORV_LANES_INLINE Completed8 completed_identity() {
  const Fe8 zero = fe8_splat(Fe::zero()), one = fe8_splat(Fe::one());
  return {zero, one, one, one};
}

// 2^k · p on lanes, k >= 1, as detail::times_pow2.
QUORV_LANES_INLINE Extended8 times_pow2(const Extended8& p, unsigned k) {
  Projective8 r = to_projective(p);
  for (unsigned i = 1; i < k; ++i) r = to_projective(dbl(r));
  return to_extended(dbl(r));
}

// The 68 entries of each of eight points: rows[l] receives point l's.
QUORV_LANES_TARGET void build_group(const Extended* const points[kLanes],
                                    ProjectiveNiels* const rows[kLanes]) {
  const std::uint64_t* in[kLanes];
  for (std::size_t l = 0; l < kLanes; ++l) in[l] = words_of(*points[l]);
  Extended8 p = load_extended(in);
  for (std::size_t k = 0; k < kSubTables; ++k) {
    if (k > 0) p = times_pow2(p, 64);
    std::uint64_t* out[kLanes];
    const auto entry = [&](std::size_t j) {
      for (std::size_t l = 0; l < kLanes; ++l)
        out[l] = words_of(rows[l][k * kRingEntries + j]);
      return out;
    };
    for (std::size_t l = 0; l < kLanes; ++l)
      rows[l][k * kRingEntries + kRingCenter] = ProjectiveNiels::identity();
    // Entry kRingCenter ± j: ±j times the point.
    const ProjectiveNiels8 one = to_niels(p);
    Extended8 multiple = p;
    for (std::size_t j = 1; j <= kRingCenter; ++j) {
      if (j > 1) multiple = to_extended(add(multiple, one));
      const ProjectiveNiels8 n = j > 1 ? to_niels(multiple) : one;
      store_projective_niels(n, entry(kRingCenter + j));
      store_projective_niels(negate_lanes(n, 0xFF), entry(kRingCenter - j));
    }
  }
}

// Digit i (of 32) of a fixed term, per lane.
struct WideDigits {
  const AffineNiels* table;
  std::int8_t d[kLanes][32];
};

// Digit i (of 64) of the tabled term, per lane, and each lane's own table.
struct RingDigits {
  const ProjectiveNiels* table[kLanes];
  std::int8_t d[kLanes][64];
};

QUORV_LANES_INLINE AffineNiels8 wide_entry(const WideDigits& t, std::size_t k,
                                           std::size_t i) {
  const std::uint64_t* rows[kLanes];
  for (std::size_t l = 0; l < kLanes; ++l)
    rows[l] =
        words_of(t.table[k * kWideEntries + static_cast<std::size_t>(
                                                static_cast<int>(kWideCenter) +
                                                t.d[l][8 * k + i])]);
  return load_affine_niels(rows);
}

QUORV_LANES_INLINE ProjectiveNiels8 ring_entry(const RingDigits& t,
                                               std::size_t k, std::size_t i) {
  const std::uint64_t* rows[kLanes];
  for (std::size_t l = 0; l < kLanes; ++l)
    rows[l] = words_of(
        t.table[l][k * kRingEntries +
                   static_cast<std::size_t>(static_cast<int>(kRingCenter) +
                                            t.d[l][16 * k + i])]);
  return load_projective_niels(rows);
}

// Horner over the 64 bit positions q of a chunk: the radix-16 digit i of
// chunk k sits at q = 4i, the radix-256 digit i at q = 8i. The top digit
// position is 60, so the walk starts there from the identity.
QUORV_LANES_TARGET void lincomb_group(const WideDigits* fixed,
                                      std::size_t fixed_count,
                                      const RingDigits& tabled,
                                      Extended out[kLanes]) {
  Completed8 t = completed_identity();
  Projective8 r{};
  for (int q = 60; q >= 0; --q) {
    const auto u = static_cast<std::size_t>(q);
    if (q < 60) t = dbl(r);
    if (u % 4 == 0)
      for (std::size_t k = 0; k < kSubTables; ++k)
        t = add(to_extended(t), ring_entry(tabled, k, u / 4));
    if (u % 8 == 0)
      for (std::size_t f = 0; f < fixed_count; ++f)
        for (std::size_t k = 0; k < kSubTables; ++k)
          t = add(to_extended(t), wide_entry(fixed[f], k, u / 8));
    if (q > 0) r = to_projective(t);
  }
  std::uint64_t* rows[kLanes];
  for (std::size_t l = 0; l < kLanes; ++l) rows[l] = words_of(out[l]);
  store_extended(to_extended(t), rows);
}

void lincomb_all(const WideTable* const* fixed_tables,
                 const std::span<const Scalar>* fixed_scalars,
                 std::size_t fixed_count, const RingTables& P,
                 std::span<const Scalar> c, std::span<Point> out) {
  WideDigits fixed[2];
  RingDigits tabled;
  for (std::size_t g = 0; g < P.count; g += kLanes) {
    const std::size_t m = std::min(kLanes, P.count - g);
    for (std::size_t f = 0; f < fixed_count; ++f) {
      fixed[f].table = fixed_tables[f]->entries().data();
      for (std::size_t l = 0; l < kLanes; ++l) {
        if (l < m) {
          const auto d = detail::radix256(fixed_scalars[f][g + l]);
          std::copy(d.begin(), d.end(), fixed[f].d[l]);
        } else {
          std::fill(std::begin(fixed[f].d[l]), std::end(fixed[f].d[l]), 0);
        }
      }
    }
    for (std::size_t l = 0; l < kLanes; ++l) {
      tabled.table[l] = &P.entries[(g + l) * kRingRows];
      if (l < m) {
        const auto d = detail::radix16(c[g + l]);
        std::copy(d->begin(), d->end(), tabled.d[l]);
      } else {
        std::fill(std::begin(tabled.d[l]), std::end(tabled.d[l]), 0);
      }
    }
    Extended result[kLanes];
    lincomb_group(fixed, fixed_count, tabled, result);
    for (std::size_t l = 0; l < m; ++l)
      out[g + l] = PointAccess::make(result[l]);
  }
}

}  // namespace

WideTable::WideTable(const Point& p) {
  // Multiples j·2^(64k)·P, j = 1..128, by repeated addition, then
  // normalised with one inversion.
  constexpr std::size_t kEntries = 129, kMultiples = kEntries - 1;
  std::vector<Extended> pts(kSubTables * kMultiples);
  Extended shifted = PointAccess::get(p);
  for (std::size_t k = 0; k < kSubTables; ++k) {
    if (k > 0) shifted = detail::times_pow2(shifted, 64);
    const ProjectiveNiels step = shifted.to_niels();
    Extended* row = &pts[k * kMultiples];
    row[0] = shifted;
    for (std::size_t j = 1; j < kMultiples; ++j)
      row[j] = row[j - 1].add(step).to_extended();
  }
  std::vector<Fe> zinv(pts.size());
  for (std::size_t i = 0; i < pts.size(); ++i) zinv[i] = pts[i].Z;
  invert_all(zinv);
  // Entry 128 + d of a sub-table holds d·2^(64k)·P for d = -128..128:
  // the negative of (y+x, y-x, 2dxy) is (y-x, y+x, -2dxy).
  constexpr std::size_t kRow = 2 * kMultiples + 1;
  entries_.resize(kSubTables * kRow);
  for (std::size_t k = 0; k < kSubTables; ++k) {
    AffineNiels* row = &entries_[k * kRow + kMultiples];
    row[0] = AffineNiels::identity();
    for (std::size_t j = 1; j < kEntries; ++j) {
      const std::size_t i = k * kMultiples + j - 1;
      const Fe x = pts[i].X * zinv[i];
      const Fe y = pts[i].Y * zinv[i];
      // Tight limbs: the lanes multiply 52-bit limbs only.
      const Fe ypx = (y + x).carry(), ymx = y - x, xy2d = (x * y) * kEdwardsD2;
      const auto offset = static_cast<std::ptrdiff_t>(j);
      row[offset] = {ypx, ymx, xy2d};
      row[-offset] = {ymx, ypx, -FeLoose(xy2d)};
    }
  }
}

RingTables::RingTables(std::span<const Point> points)
    : count(points.size()), entries(whole_groups(points.size()) * kRingRows) {
  for (std::size_t g = 0; g < count; g += kLanes) {
    const Extended* in[kLanes];
    ProjectiveNiels* rows[kLanes];
    for (std::size_t l = 0; l < kLanes; ++l) {
      in[l] = g + l < count ? &PointAccess::get(points[g + l])
                            : &identity_extended();
      rows[l] = &entries[(g + l) * kRingRows];
    }
    build_group(in, rows);
  }
}

void lincomb(const WideTable& A, std::span<const Scalar> a, const RingTables& P,
             std::span<const Scalar> c, std::span<Point> out) {
  const WideTable* const tables[1] = {&A};
  const std::span<const Scalar> scalars[1] = {a};
  lincomb_all(tables, scalars, 1, P, c, out);
}

void lincomb(const WideTable& A, std::span<const Scalar> a, const WideTable& B,
             std::span<const Scalar> b, const RingTables& P,
             std::span<const Scalar> c, std::span<Point> out) {
  const WideTable* const tables[2] = {&A, &B};
  const std::span<const Scalar> scalars[2] = {a, b};
  lincomb_all(tables, scalars, 2, P, c, out);
}

}  // namespace crypto::ed25519::vector
