// SPDX-License-Identifier: MIT
// Shared pieces of the constant-time harness (ct/): the cases it runs and
// the helpers that mark values secret and reveal results.
//
// A case marks its inputs secret (util::ct_classify), calls the code under
// check, reveals the results (util::ct_declassify: they leave the case only
// to be compared) and compares them with values known by construction or
// computed from public copies, so that a case that stopped computing fails
// too. The checker (valgrind memcheck in the ct build, MemorySanitizer in the
// ct-msan build) reports every branch, memory address or store mask inside
// the code under check that depends on a secret.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "crypto/random/os.h"
#include "util/ct_check.h"

namespace ct {

// A copy of v marked secret.
template <class T>
T secret(const T& v) {
  T copy = v;
  util::ct_classify(&copy, sizeof copy);
  return copy;
}

// A copy of v made public again (a result on its way to a comparison).
template <class T>
T reveal(const T& v) {
  T copy = v;
  util::ct_declassify(&copy, sizeof copy);
  return copy;
}

// Fresh random bytes, public (the cases mark what they use as secret).
template <std::size_t N>
std::array<std::uint8_t, N> random_bytes() {
  std::array<std::uint8_t, N> b;
  crypto::random::os_fill(b);
  util::ct_declassify(b.data(), b.size());
  return b;
}

// Records a failed comparison of case `what` and returns `holds`.
inline bool expect(bool holds, const char* what) {
  if (!holds) std::fprintf(stderr, "ct_generate: wrong result: %s\n", what);
  return holds;
}

// The cases, each printing one line when it passes and returning false on a
// wrong result.
bool capi_prove_and_check();     // ct_capi.cpp
bool capi_secret_functions();    // ct_capi.cpp
bool proofsmith_draw_and_key();  // ct_programs.cpp
bool util_ct_primitives();       // ct_primitives.cpp
bool ed25519_primitives();       // ct_primitives.cpp
bool secp256k1_primitives();     // ct_primitives.cpp
#if QUORV_LANES
bool ed25519_lane_kernels();    // ct_lanes.cpp, IFMA only
bool secp256k1_lane_kernels();  // ct_lanes.cpp, IFMA only
#endif

}  // namespace ct
