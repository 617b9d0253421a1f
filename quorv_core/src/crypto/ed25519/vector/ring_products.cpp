// SPDX-License-Identifier: MIT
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
#include <cstring>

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
  static constexpr Extended e = Extended::identity();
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

// The 32 entries of each of eight points: rows[l] receives point l's.
QUORV_LANES_TARGET void build_group(const Extended* const points[kLanes],
                                    std::uint64_t* const rows[kLanes]) {
  const std::uint64_t* in[kLanes];
  for (std::size_t l = 0; l < kLanes; ++l) in[l] = words_of(*points[l]);
  Extended8 p = load_extended(in);
  for (std::size_t k = 0; k < kSubTables; ++k) {
    if (k > 0) p = times_pow2(p, 64);
    std::uint64_t* out[kLanes];
    const auto entry = [&](std::size_t j) {
      for (std::size_t l = 0; l < kLanes; ++l)
        out[l] = rows[l] + (k * kRingEntries + j) * kRingEntryWords;
      return out;
    };
    // Entry j - 1: j times the point.
    const ProjectiveNiels8 one = to_niels(p);
    Extended8 multiple = p;
    for (std::size_t j = 1; j <= kRingEntries; ++j) {
      if (j > 1) multiple = to_extended(add(multiple, one));
      store_projective_niels(j > 1 ? to_niels(multiple) : one, entry(j - 1));
    }
  }
}

// Digit i (of 32) of a fixed term, per lane: the entry |d| of the digit's
// sub-table, and the lanes where d < 0.
static_assert(kSubTables * kWideEntries <= 65536 &&
              kSubTables * kRingEntries <= 256);
struct WideDigits {
  const std::uint64_t* table;
  std::uint16_t entry[32][kLanes];
  __mmask8 negative[32];
};

// Digit i (of 64) of the tabled term, per lane: the entry |d| - 1 of the
// digit's sub-table in each lane's own table (any entry where d = 0), the
// lanes where d = 0 and those where d < 0.
struct RingDigits {
  const std::uint64_t* table[kLanes];
  std::uint8_t entry[64][kLanes];
  __mmask8 zero[64];
  __mmask8 negative[64];
};

QUORV_LANES_INLINE AffineNiels8 wide_entry(const WideDigits& t, std::size_t k,
                                           std::size_t i) {
  const std::size_t j = 8 * k + i;
  const std::uint64_t* rows[kLanes];
  for (std::size_t l = 0; l < kLanes; ++l)
    rows[l] = t.table + std::size_t{t.entry[j][l]} * kAffineNielsWords;
  return negate_lanes(load_affine_niels(rows), t.negative[j]);
}

QUORV_LANES_INLINE ProjectiveNiels8 ring_entry(const RingDigits& t,
                                               std::size_t k, std::size_t i) {
  const std::size_t j = 16 * k + i;
  const std::uint64_t* rows[kLanes];
  for (std::size_t l = 0; l < kLanes; ++l)
    rows[l] = t.table[l] + std::size_t{t.entry[j][l]} * kRingEntryWords;
  ProjectiveNiels8 q = load_projective_niels(rows);
  if (t.zero[j] != 0) {
    // The identity (Y+X, Y-X, 2Z, 2dT) = (1, 1, 2, 0).
    const Fe8 one = fe8_splat(Fe::one()), zero = fe8_splat(Fe::zero());
    const Fe8 two = fe8_splat(Fe::from_limbs(2, 0, 0, 0, 0));
    q = {fe8_select(t.zero[j], q.YpX, one), fe8_select(t.zero[j], q.YmX, one),
         fe8_select(t.zero[j], q.Z2, two), fe8_select(t.zero[j], q.T2d, zero)};
  }
  return negate_lanes(q, t.negative[j]);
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
      WideDigits& w = fixed[f];
      w.table = fixed_tables[f]->words().data();
      std::fill(std::begin(w.negative), std::end(w.negative), __mmask8{0});
      for (std::size_t l = 0; l < kLanes; ++l) {
        if (l >= m) {
          for (std::size_t j = 0; j < 32; ++j)
            w.entry[j][l] = static_cast<std::uint16_t>(j / 8 * kWideEntries);
          continue;
        }
        const auto d = detail::radix256(fixed_scalars[f][g + l]);
        for (std::size_t j = 0; j < 32; ++j) {
          const int v = d[j];
          const unsigned negative = v < 0 ? 1u : 0u;
          w.entry[j][l] = static_cast<std::uint16_t>(
              j / 8 * kWideEntries + static_cast<std::size_t>(v < 0 ? -v : v));
          w.negative[j] =
              static_cast<__mmask8>(w.negative[j] | (negative << l));
        }
      }
    }
    std::fill(std::begin(tabled.negative), std::end(tabled.negative),
              __mmask8{0});
    std::fill(std::begin(tabled.zero), std::end(tabled.zero), __mmask8{0});
    for (std::size_t l = 0; l < kLanes; ++l) {
      tabled.table[l] = &P.words[(g + l) * kRingRows * kRingEntryWords];
      const auto bit = static_cast<__mmask8>(1u << l);
      if (l >= m) {
        for (std::size_t j = 0; j < 64; ++j) {
          tabled.entry[j][l] = static_cast<std::uint8_t>(j / 16 * kRingEntries);
          tabled.zero[j] = static_cast<__mmask8>(tabled.zero[j] | bit);
        }
        continue;
      }
      const auto d = detail::radix16(c[g + l]);
      // Arithmetic, not branches: the digits' signs and zeros are coin
      // tosses to a branch predictor.
      for (std::size_t j = 0; j < 64; ++j) {
        const int v = (*d)[j];
        const unsigned negative = v < 0 ? 1u : 0u, zero = v == 0 ? 1u : 0u;
        const auto magnitude = static_cast<unsigned>(v < 0 ? -v : v);
        tabled.entry[j][l] = static_cast<std::uint8_t>(j / 16 * kRingEntries +
                                                       magnitude - 1 + zero);
        tabled.zero[j] = static_cast<__mmask8>(tabled.zero[j] | (zero << l));
        tabled.negative[j] =
            static_cast<__mmask8>(tabled.negative[j] | (negative << l));
      }
    }
    Extended result[kLanes];
    lincomb_group(fixed, fixed_count, tabled, result);
    for (std::size_t l = 0; l < m; ++l)
      out[g + l] = PointAccess::make(result[l]);
  }
}

}  // namespace

static_assert(kWideWords == detail::kWideTableWords);

WideTable::WideTable(const Point& p)
    : own_(detail::wide_table_words_vartime(p)), words_(own_.data()) {}

std::size_t RingTables::words_for(std::size_t n) {
  return whole_groups(n) * kRingRows * kRingEntryWords;
}

RingTables::RingTables(std::span<const Point> points, util::PageArena* arena)
    : count(points.size()) {
  if (arena != nullptr) {
    words = arena->take<std::uint64_t>(words_for(count));
  } else {
    own = util::PageBuffer<std::uint64_t>(words_for(count));
    words = std::span(own.data(), own.size());
  }
  for (std::size_t g = 0; g < count; g += kLanes) {
    const Extended* in[kLanes];
    std::uint64_t* rows[kLanes];
    for (std::size_t l = 0; l < kLanes; ++l) {
      in[l] = g + l < count ? &PointAccess::get(points[g + l])
                            : &identity_extended();
      rows[l] = &words[(g + l) * kRingRows * kRingEntryWords];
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
