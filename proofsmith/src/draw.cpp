// SPDX-License-Identifier: MIT
#include "draw.h"

#include "crypto/random/os.h"
#include "util/ct_check.h"

namespace proofsmith {

void draw_secret(std::span<std::uint8_t, 32> x) {
  crypto::random::os_fill(x);
  // Secret from here on for the constant-time checks (a no-op elsewhere).
  util::ct_classify(x.data(), x.size());
  x[31] &= 0x0f;
}

}  // namespace proofsmith
