// SPDX-License-Identifier: MIT
#include "crypto/dleq/pedersen.h"

#include <gtest/gtest.h>

#include "crypto/dleq/generators.h"

namespace {

using namespace crypto;
using dleq::EdCommitment;
using dleq::SecpCommitment;

// Checks that a commitment is the blinding times the second generator, plus the weight 2^i of the
// bit when that bit is set, on both curves. It then checks commit_bits over whole secrets: each
// entry must open with its recorded blinding, and the lists must add up to the public keys because
// the blindings add up to zero. Secrets are little-endian, so bit 251 is 0x08 in byte 31.
std::array<std::uint8_t, 32> secret_with_bit(std::size_t i) {
  std::array<std::uint8_t, 32> x{};
  x[i / 8] = static_cast<std::uint8_t>(1u << (i % 8));
  return x;
}

TEST(PedersenCommitment, BitDecidesWhetherTheWeightIsAdded) {
  const auto r_ed = dleq::random_ed_scalar();
  const auto r_secp = dleq::random_secp_scalar();
  for (std::size_t i : {0u, 100u, 251u}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(EdCommitment::from(false, i, r_ed).commitment,
              r_ed * dleq::G_p());
    EXPECT_EQ(EdCommitment::from(true, i, r_ed).commitment,
              r_ed * dleq::G_p() + dleq::ed_weight_point(i));
    const auto masked = secp256k1::mul(r_secp.scalar(), dleq::H_p());
    EXPECT_EQ(secp256k1::MaybePoint(
                  SecpCommitment::from(false, i, r_secp).commitment),
              masked);
    EXPECT_EQ(
        secp256k1::MaybePoint(SecpCommitment::from(true, i, r_secp).commitment),
        masked + dleq::secp_weight_point(i));
  }
  // The random forms record the blinding they drew.
  const auto c = EdCommitment::from(true, 3);
  // Given the blinding, from is deterministic, so repeating the call must rebuild the same point.
  EXPECT_EQ(EdCommitment::from(true, 3, c.blinding).commitment, c.commitment);
  const auto s = SecpCommitment::from(true, 3);
  EXPECT_EQ(SecpCommitment::from(true, 3, s.blinding).commitment, s.commitment);
}

struct SecretCase {
  const char* name;
  std::array<std::uint8_t, 32> x;
};

class CommitBits : public testing::TestWithParam<SecretCase> {};

TEST_P(CommitBits, ListsSumToThePublicKeysAndBlindingsCancel) {
  const auto& x = GetParam().x;
  const auto commitments = dleq::commit_bits(x);
  ASSERT_EQ(commitments.ed.size(), 252u);
  ASSERT_EQ(commitments.secp.size(), 252u);

  ed25519::Point ed_sum = ed25519::Point::identity();
  ed25519::Scalar ed_blindings = ed25519::Scalar::zero();
  // A default MaybePoint is the point at infinity, the neutral start for the sum.
  secp256k1::MaybePoint secp_sum;
  secp256k1::Scalar secp_blindings = secp256k1::Scalar::zero();
  for (std::size_t i = 0; i < 252; ++i) {
    const bool bit = dleq::secret_bit(x, i) != 0;
    const auto& e = commitments.ed[i];
    const auto& s = commitments.secp[i];
    // Each entry opens to its own bit and index.
    EXPECT_EQ(EdCommitment::from(bit, i, e.blinding).commitment, e.commitment);
    EXPECT_EQ(SecpCommitment::from(bit, i, s.blinding).commitment,
              s.commitment);
    ed_sum = ed_sum + e.commitment;
    ed_blindings = ed_blindings + e.blinding;
    secp_sum = secp_sum + s.commitment;
    secp_blindings = secp_blindings + s.blinding.scalar();
  }
  // With blindings summing to 0 in each group, the masking terms vanish and only the sum of
  // bit·2^i, which is x, is left on the base point.
  EXPECT_TRUE(ed_blindings.is_zero());
  EXPECT_TRUE(secp_blindings.is_zero());
  // The secrets used here are below 2^252 and so below l: the reduction changes nothing.
  const auto x_ed = ed25519::Scalar::from_bytes_mod_order(x);
  EXPECT_EQ(ed_sum, ed25519::mul_base(x_ed));
  std::array<std::uint8_t, 32> x_be;
  // The secp256k1 scalar is read big-endian, so the same number needs its bytes reversed.
  std::reverse_copy(x.begin(), x.end(), x_be.begin());
  EXPECT_EQ(secp_sum,
            secp256k1::mul_base(secp256k1::Scalar::from_bytes_reduced(x_be)));

  // Fresh blindings every run, same sums.
  const auto again = dleq::commit_bits(x);
  // Entry 0 commits to the same bit in both runs, so only a new blinding can make the points
  // differ.
  EXPECT_NE(again.ed[0].commitment, commitments.ed[0].commitment);
  EXPECT_FALSE(again.secp[0].commitment == commitments.secp[0].commitment);
}

std::array<std::uint8_t, 32> random_secret() {
  std::array<std::uint8_t, 32> x{};
  dleq::random_ed_scalar();  // warm the sources
  auto s = dleq::random_ed_scalar().to_bytes();
  std::copy(s.begin(), s.end(), x.begin());
  // A scalar below l can still have bit 252 set, as l is slightly above 2^252; the mask clears it.
  x[31] &= 0x0f;
  return x;
}

// The names become part of the test names, where gtest allows only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Secrets, CommitBits,
    testing::Values(SecretCase{"one", secret_with_bit(0)},
                    SecretCase{"top_bit", secret_with_bit(251)},
                    SecretCase{"random", random_secret()}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
