// SPDX-License-Identifier: MIT
// The constant-time harness's cases for the C interface: a proof through
// quorv_prove and the keys through quorv_public_keys_from_secret for a secret
// marked secret, then checked with quorv_check against those keys; and the
// secret functions of their own: quorv_secret_is_valid on marked secrets,
// valid and not, and quorv_secret_generate (which marks its draw itself).
#include <quorv.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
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

bool capi_secret_functions() {
  // quorv_secret_is_valid on marked secrets: only its answer is public.
  struct ValidityCase {
    const char* what;
    std::uint8_t byte0, byte31;
    bool random_middle;
    int valid;
  };
  constexpr ValidityCase kValidity[] = {
      {"a random valid secret", 0x01, 0x0F, true, 1},
      {"one", 0x01, 0x00, false, 1},
      {"2^252 - 1 and below", 0xFF, 0x0F, true, 1},
      {"zero", 0x00, 0x00, false, 0},
      {"2^252 and above", 0x00, 0x10, false, 0},
      {"the top bit", 0x01, 0x80, true, 0},
  };
  bool ok = true;
  for (const ValidityCase& c : kValidity) {
    util::Secret<std::array<std::uint8_t, QUORV_SECRET_SIZE>> x;
    x->fill(0);
    if (c.random_middle) *x = random_bytes<QUORV_SECRET_SIZE>();
    (*x)[0] = c.byte0;
    (*x)[31] = c.byte31;
    util::ct_classify(x->data(), x->size());
    ok &= expect(quorv_secret_is_valid(x->data()) == c.valid, c.what);
  }

  // quorv_secret_generate: twice, each a valid secret below 2^252, and not
  // the same one.
  std::array<std::uint8_t, QUORV_SECRET_SIZE> drawn[2];
  for (auto& d : drawn) {
    ok &= expect(quorv_secret_generate(d.data()) == QUORV_OK,
                 "quorv_secret_generate returns QUORV_OK");
    // Public from here on: only compared.
    util::ct_declassify(d.data(), d.size());
    ok &= expect(quorv_secret_is_valid(d.data()) == 1 && (d[31] >> 4) == 0,
                 "quorv_secret_generate draws a valid secret");
  }
  ok &= expect(drawn[0] != drawn[1], "two draws differ");
  util::wipe_bytes(drawn, sizeof drawn);
  if (ok)
    std::printf(
        "ct_generate: C interface: quorv_secret_is_valid (%zu cases) and "
        "quorv_secret_generate\n",
        std::size(kValidity));
  return ok;
}

}  // namespace ct
