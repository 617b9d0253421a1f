// SPDX-License-Identifier: MIT
// Proofs made from a fixed random stream (support/fixed_getrandom.cpp) are
// the same bytes on every build: the SHA-256 of their encodings is recorded
// here. It changes only when generation itself changes (the arithmetic, the
// order in which it draws randomness, the wire format); a refactoring of the
// arithmetic must leave it as it is. The proofs also verify on both paths.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "crypto/dleq/proof.h"
#include "crypto/dleq/proof_codec.h"
#include "crypto/hash/sha256.h"
#include "support/vectors.h"
#include "util/cpu.h"

namespace {

using crypto::dleq::DLEQProof;
using Secret = std::array<std::uint8_t, 32>;

// The sum of the ring-member keys as the checker forms them.
void expect_verifies(const DLEQProof& p) {
  crypto::ed25519::Point ed = crypto::ed25519::Point::identity();
  for (const auto& c : p.ed_commitments) ed = ed + c;
  crypto::secp256k1::MaybePoint secp;
  for (const auto& c : p.secp_commitments) secp = secp + c;
  ASSERT_FALSE(secp.is_infinity());
  const bool was_forced = util::cpu::portable_forced();
  for (const bool portable : {false, true}) {
    util::cpu::force_portable(portable);
    EXPECT_TRUE(p.verify(ed, *secp.point()).has_value())
        << (portable ? "portable path" : "automatic path");
  }
  util::cpu::force_portable(was_forced);
}

TEST(FixedStream, ProofsHaveTheRecordedDigest) {
  Secret one{}, top{}, mixed{};
  one[0] = 1;
  top[31] = 0x0f;  // bit 251 and the three below it
  for (std::size_t i = 0; i < 32; ++i)
    mixed[i] = static_cast<std::uint8_t>(0x5a ^ (13 * i));
  mixed[31] &= 0x0f;
  crypto::hash::Sha256 h;
  for (const Secret& x : {one, top, mixed}) {
    const DLEQProof proof = DLEQProof::generate(x);
    expect_verifies(proof);
    h.update(consensus::as_canonical_bytes(proof));
  }
  EXPECT_EQ(test_support::to_hex(h.finalize()),
            "eda6fbf3626d16dbb316b93eed0c6534abf956d761c63c3a2f39d4c196d5962c");
}

}  // namespace
