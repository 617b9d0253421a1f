// SPDX-License-Identifier: MIT
// The constant-time harness's case for the C interface: a proof through
// quorv_prove and the keys through quorv_public_keys_from_secret for a secret
// marked secret, then checked with quorv_check against those keys.
#include <quorv.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "crypto/random/os.h"
#include "harness.h"
#include "util/ct_check.h"
#include "util/secret.h"

namespace ct {

bool capi_prove_and_check() {
  util::Secret<std::array<std::uint8_t, QUORV_SECRET_SIZE>> x;
  crypto::random::os_fill(*x);
  (*x)[31] &= 0x0F;
  (*x)[0] |= 1;  // never zero
  // Marked after the fix-ups: a bit set by hand would otherwise be public
  // (and ring 0's bit with it) for the checker.
  util::ct_classify(x->data(), x->size());

  std::vector<std::uint8_t> proof(QUORV_PROOF_SIZE);
  quorv_public_keys made, derived;
  const quorv_status proved =
      quorv_prove(proof.data(), proof.size(), &made, x->data());
  const quorv_status keyed = quorv_public_keys_from_secret(&derived, x->data());
  x.wipe();

  // Public by design from here on: the proof and the keys are what a caller
  // publishes.
  util::ct_declassify(proof.data(), proof.size());
  util::ct_declassify(&made, sizeof made);
  util::ct_declassify(&derived, sizeof derived);
  if (proved != QUORV_OK || keyed != QUORV_OK) {
    std::fprintf(stderr, "ct_generate: C interface: %s, %s\n",
                 quorv_status_name(proved), quorv_status_name(keyed));
    return false;
  }
  quorv_public_keys checked;
  const quorv_status status =
      quorv_check(proof.data(), proof.size(), &checked, nullptr, 0);
  if (status != QUORV_OK || std::memcmp(&checked, &made, sizeof made) != 0 ||
      std::memcmp(&checked, &derived, sizeof derived) != 0) {
    std::fprintf(stderr,
                 "ct_generate: C interface: the proof does not check "
                 "(%s) or its keys differ\n",
                 quorv_status_name(status));
    return false;
  }
  std::printf("ct_generate: C interface: proof generated and verified\n");
  return true;
}

}  // namespace ct
