// SPDX-License-Identifier: MIT
// The variable-time tables of G_p (also the lanes') and H_p, computed ahead
// of time into read-only data: fixed_tables_data.cpp is written by tablegen
// (scripts/gen-tables), and the tests compare every table with the one its
// constructor computes. B's and G's are
// crypto/ed25519/fixed_tables.h and crypto/secp256k1/fixed_tables.h.
#pragma once

#include <cstdint>

#include "crypto/ed25519/batch/batch.h"
#include "crypto/ed25519/point.h"
#include "crypto/secp256k1/batch/batch.h"

namespace crypto::dleq::detail {

extern const ed25519::FixedBaseVartime::Word
    kGpVartimeWords[ed25519::FixedBaseVartime::kWords];
extern const std::uint64_t kGpLaneWords[ed25519::detail::kWideTableWords];
extern const std::uint64_t kHpVartimeWords[secp256k1::detail::kFixedTableWords];

}  // namespace crypto::dleq::detail
