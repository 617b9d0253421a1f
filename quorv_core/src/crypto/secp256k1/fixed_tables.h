// SPDX-License-Identifier: MIT
// The variable-time tables of G (those of Batch::generator_vartime), computed
// ahead of time into read-only data: fixed_tables_data.cpp is written by
// tablegen (scripts/gen-tables), and the tests compare them with the tables
// the constructor computes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace crypto::secp256k1::detail {

// The words of the variable-time tables of a fixed point (straus.h's
// FixedTable: four sub-tables of 512 points in storage form).
inline constexpr std::size_t kFixedTableWords = 4 * 512 * 8;
extern const std::uint64_t kGVartimeWords[kFixedTableWords];

}  // namespace crypto::secp256k1::detail
