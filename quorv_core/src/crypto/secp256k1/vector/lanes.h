// SPDX-License-Identifier: MIT
// The entry points of the secp256k1 vector lanes for the batch interface
// (crypto/secp256k1/batch), which calls them only when it has chosen the
// lanes: each computes what its portable counterpart computes, on eight
// AVX-512 IFMA lanes. Calling one on a processor without IFMA is an illegal
// instruction. Variable time: public data only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "crypto/secp256k1/group.h"
#include "crypto/secp256k1/point.h"
#include "crypto/secp256k1/straus.h"

namespace crypto::secp256k1::vector {

// detail::run_streams_vartime: the same operations in the same rounds.
void run_streams(const std::vector<detail::Stream>& streams,
                 std::vector<detail::Ge>& acc);

// detail::build_point_tables_vartime: the same tables (2^64·P by Jacobian
// doublings on the lanes instead of 64 affine rounds, then the same rounds).
void build_point_tables(std::span<const Point> points,
                        detail::PointTables& out);

// The sum of the points, as detail::combine_vartime (infinity for none or a
// sum that cancels).
MaybePoint sum(std::span<const Point> points);

// out[i] = Point::parse_compressed_vartime(in[i]); the sizes agree (checked
// by the caller).
void parse_compressed(std::span<const std::array<std::uint8_t, 33>> in,
                      std::span<std::optional<Point>> out);

}  // namespace crypto::secp256k1::vector
