// SPDX-License-Identifier: MIT
// The variable-time tables of B (base_vartime_table and the lanes' table of
// Batch::generator_vartime), computed ahead of time into read-only data:
// fixed_tables_data.cpp is written by tablegen (scripts/gen-tables), and the
// tests compare them with the tables the constructors compute.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "crypto/ed25519/point.h"

namespace crypto::ed25519::detail {

extern const FixedBaseVartime::Word kBVartimeWords[FixedBaseVartime::kWords];
// The words of a lanes' table of a fixed point (below).
inline constexpr std::size_t kWideTableWords = 4 * 129 * 15;
extern const std::uint64_t kBLaneWords[kWideTableWords];

// The lanes' table of a fixed point as words (the layout the vector lanes
// read, vector/lanes.h): for each of four sub-tables k, entries d = 0..128
// holding d·2^(64k)·P as an AffineNiels (y+x, y-x, 2dxy) in five 51-bit
// limbs a coordinate, fully reduced, whatever the portable field's limb size
// (the identity for d = 0). kWideTableWords words. Computed by the portable
// group code (about 520 group operations and one inversion), so that it is
// built, kept and checked on every processor, lanes or not. Variable time:
// public points.
inline constexpr std::size_t kWideSubTables = 4, kWideEntries = 129;
std::vector<std::uint64_t> wide_table_words_vartime(const Point& p);

}  // namespace crypto::ed25519::detail
