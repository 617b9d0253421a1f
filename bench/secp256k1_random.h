// SPDX-License-Identifier: MIT
// Random secp256k1 values for the benchmarks of secp256k1_bench.cpp and
// lanes/secp256k1_lanes_bench.cpp.
#pragma once

#include <array>
#include <cstdint>

#include "crypto/random/thread_rng.h"
#include "crypto/secp256k1/scalar.h"

namespace bench {

inline crypto::secp256k1::NonZeroScalar random_nonzero() {
  using crypto::secp256k1::NonZeroScalar;
  using crypto::secp256k1::Scalar;
  while (true) {
    std::array<std::uint8_t, 32> b;
    crypto::random::thread_rng().fill(b);
    if (auto k = NonZeroScalar::from(Scalar::from_bytes_reduced(b))) return *k;
  }
}

}  // namespace bench
