// SPDX-License-Identifier: MIT
// The lanes' table of a fixed point (fixed_tables.h), built by the portable
// group code: multiples j·2^(64k)·P, j = 1..128, by repeated addition, then
// normalised with one inversion.
#include <array>
#include <vector>

#include "crypto/ed25519/field.h"
#include "crypto/ed25519/fixed_tables.h"
#include "crypto/ed25519/group.h"

namespace crypto::ed25519::detail {

namespace {

// Words an entry: three coordinates of five 51-bit limbs.
constexpr std::size_t kEntryWords = 15;
static_assert(kWideTableWords == kWideSubTables * kWideEntries * kEntryWords);

// The canonical value of f in five 51-bit limbs (the lanes' layout), from its
// bytes: the same words with either limb size of the portable field.
void put_radix51(std::uint64_t* out, const Fe& f) {
  const std::array<std::uint8_t, 32> b = f.to_bytes();
  std::uint64_t w[4];
  for (std::size_t i = 0; i < 4; ++i) {
    w[i] = 0;
    for (std::size_t j = 8; j-- > 0;) w[i] = (w[i] << 8) | b[8 * i + j];
  }
  constexpr std::uint64_t kLow51 = (std::uint64_t{1} << 51) - 1;
  out[0] = w[0] & kLow51;
  out[1] = ((w[0] >> 51) | (w[1] << 13)) & kLow51;
  out[2] = ((w[1] >> 38) | (w[2] << 26)) & kLow51;
  out[3] = ((w[2] >> 25) | (w[3] << 39)) & kLow51;
  out[4] = (w[3] >> 12) & kLow51;
}

}  // namespace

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
  std::vector<std::uint64_t> words(kWideTableWords);
  const auto put = [&](std::size_t entry, const Fe& ypx, const Fe& ymx,
                       const Fe& xy2d) {
    std::uint64_t* at = &words[entry * kEntryWords];
    put_radix51(at, ypx);
    put_radix51(at + 5, ymx);
    put_radix51(at + 10, xy2d);
  };
  for (std::size_t k = 0; k < kWideSubTables; ++k) {
    put(k * kWideEntries, Fe::one(), Fe::one(), Fe::zero());  // the identity
    for (std::size_t j = 1; j < kWideEntries; ++j) {
      const std::size_t i = k * kMultiples + j - 1;
      const Fe x = pts[i].X * zinv[i];
      const Fe y = pts[i].Y * zinv[i];
      put(k * kWideEntries + j, (y + x).carry(), y - x, (x * y) * kEdwardsD2);
    }
  }
  return words;
}

}  // namespace crypto::ed25519::detail
