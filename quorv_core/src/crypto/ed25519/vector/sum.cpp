// SPDX-License-Identifier: MIT
// The sum of a list on lanes.
#include "crypto/ed25519/vector/group.h"
#include "crypto/ed25519/vector/lanes.h"

namespace crypto::ed25519::vector {

using detail::Extended;
using detail::PointAccess;

namespace {

// Lane l of the result is the sum of points[i] for i = l mod 8.
QUORV_LANES_TARGET void sum_lanes(std::span<const Point> points,
                                  Extended out[kLanes]) {
  static constexpr Extended identity = Extended::identity();
  Extended8 acc = identity8();
  for (std::size_t g = 0; g < points.size(); g += kLanes) {
    const std::uint64_t* rows[kLanes];
    for (std::size_t l = 0; l < kLanes; ++l)
      rows[l] = words_of(g + l < points.size() ? PointAccess::get(points[g + l])
                                               : identity);
    acc = to_extended(add(acc, to_niels(load_extended(rows))));
  }
  std::uint64_t* rows[kLanes];
  for (std::size_t l = 0; l < kLanes; ++l) rows[l] = words_of(out[l]);
  store_extended(acc, rows);
}

}  // namespace

Point sum(std::span<const Point> points) {
  Extended partial[kLanes];
  sum_lanes(points, partial);
  Point total = PointAccess::make(partial[0]);
  for (std::size_t l = 1; l < kLanes; ++l)
    total = total + PointAccess::make(partial[l]);
  return total;
}

}  // namespace crypto::ed25519::vector
