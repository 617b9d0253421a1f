// The variable-time tables of B (base_vartime_table and the lanes' table of
// base_batch_vartime_table), computed ahead of time into read-only data:
// fixed_tables_data.cpp is written by tablegen (scripts/gen-tables), and the
// tests compare them with the tables the constructors compute.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/ed25519/point.h"

namespace crypto::ed25519::detail {

extern const FixedBaseVartime::Word kBVartimeWords[FixedBaseVartime::kWords];
// FixedBaseBatchVartime::kLaneWords (batch/batch.h, a layer above).
inline constexpr std::size_t kBLaneWordCount = 4 * 129 * 15;
extern const std::uint64_t kBLaneWords[kBLaneWordCount];

}  // namespace crypto::ed25519::detail
