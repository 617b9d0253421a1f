// SPDX-License-Identifier: MIT
// Internal to crypto/secp256k1: the seam between this layer's points and
// libsecp256k1's public keys, crossed only where libsecp256k1 is called (the
// single-scalar products, sums, ECDSA and the curve check of parsing).
#pragma once

#include <secp256k1.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "crypto/secp256k1/point.h"

namespace crypto::secp256k1::detail {

// libsecp256k1's key for the point. Variable-time (libsecp256k1's parser
// checks the curve equation): public points only.
secp256k1_pubkey to_pubkey(const Point& p);

// The point of a key that libsecp256k1 filled in. Constant-time.
Point from_pubkey(const secp256k1_pubkey& pk);

// libsecp256k1's parse of the 65-byte uncompressed SEC 1 form (prefix 0x04,
// x, y): the key, or nullopt if (x, y) is not on the curve. Variable-time.
std::optional<secp256k1_pubkey> parse_uncompressed_vartime(
    std::span<const std::uint8_t, 65> bytes);

}  // namespace crypto::secp256k1::detail
