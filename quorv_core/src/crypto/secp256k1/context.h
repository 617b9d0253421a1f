// Internal to this folder: the process-wide libsecp256k1 context and the
// bridge between Point and secp256k1_pubkey. The only header that includes
// <secp256k1.h>; nothing outside crypto/secp256k1 may include it.
#pragma once

#include <secp256k1.h>

#include <cstring>

#include "crypto/secp256k1/group.h"
#include "crypto/secp256k1/point.h"

namespace crypto::secp256k1::detail {

// Created on first use (thread-safe), randomised once with 32 bytes from the
// OS for side-channel blinding of the generator multiplication, and never
// destroyed. Illegal-argument and internal-error callbacks are fatal stops.
// Only read after creation, so it may be shared by all threads.
const secp256k1_context* context();

struct PointAccess {
  static secp256k1_pubkey pubkey(const Point& p) {
    secp256k1_pubkey pk;
    static_assert(sizeof pk.data == sizeof p.key_);
    std::memcpy(pk.data, p.key_.data(), sizeof pk.data);
    return pk;
  }
  // `pk` must hold a valid key filled in by libsecp256k1.
  static Point point(const secp256k1_pubkey& pk) {
    Point p;
    std::memcpy(p.key_.data(), pk.data, sizeof pk.data);
    return p;
  }
};

// The affine coordinates of a point, in this layer's field representation
// (normalised). Variable-time: public points only.
Ge ge_from_point(const Point& p);
// The point with the given finite, normalised affine coordinates; a point
// off the curve is a fatal stop. Variable-time: public points only.
Point point_from_ge_vartime(const Ge& g);

}  // namespace crypto::secp256k1::detail
