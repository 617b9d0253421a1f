// SPDX-License-Identifier: MIT
// The sum of many points on lanes (vector/group.h's affine rounds): the
// points are the accumulators, and each round adds the upper half of the
// groups onto the lower half, lane by lane, until one group is left; its
// eight lanes are then added up in Jacobian coordinates.
#include <algorithm>

#include "crypto/secp256k1/vector/group.h"
#include "crypto/secp256k1/vector/lanes.h"

namespace crypto::secp256k1::vector {

namespace {

MaybePoint sum_run(std::span<const Point> points) {
  const std::size_t n = points.size();
  if (n == 0) return MaybePoint();
  AffineLanes state(n);
  for (std::size_t k = 0; k < n; ++k)
    state.set(k, detail::ge_from_point(points[k]));
  std::size_t groups = state.groups();
  std::vector<std::uint8_t> none(groups, 0), add(groups, 0);
  while (groups > 1) {
    // Group g + top onto group g for g < half; with an odd count the middle
    // group waits for the next round. A lane of the upper group at infinity
    // (a sum that cancelled, or past n) adds nothing.
    const std::size_t half = groups / 2, top = groups - half;
    for (std::size_t g = 0; g < half; ++g)
      add[g] = static_cast<std::uint8_t>(~state.infinite(g + top));
    std::fill(add.begin() + static_cast<std::ptrdiff_t>(half), add.end(), 0);
    lanes_round(state, none.data(), add.data(), state.x() + top,
                state.y() + top);
    groups = top;
  }
  // The last eight in Jacobian coordinates: one inversion for them all.
  detail::Gej total = detail::gej_infinity();
  for (std::size_t k = 0; k < kLanes && k < n; ++k) {
    const detail::Ge p = state.get(k);
    if (!p.infinity) detail::gej_add_ge_vartime(total, total, p);
  }
  if (total.infinity) return MaybePoint();
  detail::Ge affine;
  detail::Fe scratch;
  detail::gej_normalize_all_vartime(&total, &affine, 1, &scratch);
  detail::fe_normalize(affine.x);
  detail::fe_normalize(affine.y);
  return detail::point_from_ge_vartime(affine);
}

}  // namespace

MaybePoint sum(std::span<const Point> points) {
  // Long lists in runs of at most kRun points, so that the rounds' state
  // stays in the cache and is not mapped afresh for every list.
  constexpr std::size_t kRun = 4096;
  MaybePoint total;
  for (std::size_t at = 0; at < points.size(); at += kRun)
    total =
        total + sum_run(points.subspan(at, std::min(kRun, points.size() - at)));
  return total;
}

}  // namespace crypto::secp256k1::vector
