// The lanes' table of a fixed point (fixed_tables.h), built by the portable
// group code: multiples j·2^(64k)·P, j = 1..128, by repeated addition, then
// normalised with one inversion.
#include <cstring>
#include <vector>

#include "crypto/ed25519/field.h"
#include "crypto/ed25519/fixed_tables.h"
#include "crypto/ed25519/group.h"

namespace crypto::ed25519::detail {

static_assert(kWideTableWords == kWideSubTables * kWideEntries *
                                     sizeof(AffineNiels) /
                                     sizeof(std::uint64_t));

std::vector<std::uint64_t> wide_table_words_vartime(const Point& p) {
  constexpr std::size_t kMultiples = kWideEntries - 1;
  std::vector<Extended> pts(kWideSubTables * kMultiples);
  Extended shifted = PointAccess::get(p);
  for (std::size_t k = 0; k < kWideSubTables; ++k) {
    if (k > 0) shifted = times_pow2(shifted, 64);
    const ProjectiveNiels step = shifted.to_niels();
    Extended* row = &pts[k * kMultiples];
    row[0] = shifted;
    for (std::size_t j = 1; j < kMultiples; ++j)
      row[j] = row[j - 1].add(step).to_extended();
  }
  std::vector<Fe> zinv(pts.size());
  for (std::size_t i = 0; i < pts.size(); ++i) zinv[i] = pts[i].Z;
  invert_all(zinv);
  // Entry d of a sub-table holds d·2^(64k)·P for d = 0..128.
  constexpr std::size_t kEntryWords =
      sizeof(AffineNiels) / sizeof(std::uint64_t);
  std::vector<std::uint64_t> words(kWideTableWords);
  const auto put = [&](std::size_t entry, const AffineNiels& e) {
    std::memcpy(&words[entry * kEntryWords], &e, sizeof e);
  };
  for (std::size_t k = 0; k < kWideSubTables; ++k) {
    put(k * kWideEntries, AffineNiels::identity());
    for (std::size_t j = 1; j < kWideEntries; ++j) {
      const std::size_t i = k * kMultiples + j - 1;
      const Fe x = pts[i].X * zinv[i];
      const Fe y = pts[i].Y * zinv[i];
      // Tight limbs: the lanes multiply 52-bit limbs only.
      const Fe ypx = (y + x).carry(), ymx = y - x, xy2d = (x * y) * kEdwardsD2;
      put(k * kWideEntries + j, {ypx, ymx, xy2d});
    }
  }
  return words;
}

}  // namespace crypto::ed25519::detail
