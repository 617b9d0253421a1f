// SPDX-License-Identifier: MIT
#include "crypto/secp256k1/context.h"

#include <gtest/gtest.h>

namespace {

// A misuse of libsecp256k1 (here an empty sum, which its API forbids) must
// stop the process rather than return a value that could be mistaken for a
// result.
TEST(ContextDeathTest, IllegalArgumentIsAFatalStop) {
  const secp256k1_context* ctx = crypto::secp256k1::detail::context();
  EXPECT_EXIT(
      {
        secp256k1_pubkey out;
        const secp256k1_pubkey* none[1] = {nullptr};
        if (secp256k1_ec_pubkey_combine(ctx, &out, none, 0) == 1) return;
      },
      testing::ExitedWithCode(101),
      "panicked at 'libsecp256k1: illegal argument: n >= 1', "
      "quorv_core/src/crypto/secp256k1/context.cpp:");
}

}  // namespace
