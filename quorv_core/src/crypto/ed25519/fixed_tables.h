// The variable-time table of B (base_vartime_table), computed ahead of time
// into read-only data: fixed_tables_data.cpp is written by tablegen
// (scripts/gen-tables), and the tests compare it with the table the
// constructor computes.
#pragma once

#include <cstdint>

#include "crypto/ed25519/point.h"

namespace crypto::ed25519::detail {

extern const std::uint64_t kBVartimeWords[FixedBaseVartime::kWords];

}  // namespace crypto::ed25519::detail
