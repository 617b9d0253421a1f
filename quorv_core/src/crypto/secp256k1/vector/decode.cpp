// SPDX-License-Identifier: MIT
// The batch parser on lanes: the square roots eight at a time (sqrt_many of
// vector/field.h), the rest as Point::parse_compressed_vartime.
#include "crypto/secp256k1/vector/field.h"
#include "crypto/secp256k1/vector/lanes.h"

namespace crypto::secp256k1::vector {

void parse_compressed(std::span<const std::array<std::uint8_t, 33>> in,
                      std::span<std::optional<Point>> out) {
  // A lane whose encoding was already rejected computes on 0 and is ignored.
  const std::size_t groups = (in.size() + kLanes - 1) / kLanes;
  std::vector<FeLanes> c(groups), y(groups);
  std::vector<Fe> x(in.size());
  std::vector<std::uint8_t> started(in.size());
  for (auto& f : c) f = FeLanes{};
  for (std::size_t i = 0; i < in.size(); ++i) {
    Fe ci;
    started[i] =
        detail::parse_compressed_start_vartime(in[i], x[i], ci) ? 1 : 0;
    if (started[i] != 0) fe_to_lane(c[i / kLanes], i % kLanes, ci);
  }
  sqrt_many(y.data(), c.data(), groups);
  for (std::size_t i = 0; i < in.size(); ++i) {
    out[i] = std::nullopt;
    if (started[i] == 0) continue;
    const Fe ci = fe_from_lane(c[i / kLanes], i % kLanes);
    const Fe yi = fe_from_lane(y[i / kLanes], i % kLanes);
    if (detail::is_square_root_vartime(ci, yi))
      out[i] = detail::parse_compressed_finish_vartime(in[i], x[i], yi);
  }
}

}  // namespace crypto::secp256k1::vector
