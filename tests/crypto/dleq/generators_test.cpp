// SPDX-License-Identifier: MIT
#include "crypto/dleq/generators.h"

#include <gtest/gtest.h>

#include <vector>

#include "crypto/dleq/fixed_tables.h"
#include "crypto/ed25519/batch/batch.h"
#include "crypto/ed25519/fixed_tables.h"
#include "crypto/hash/keccak256.h"
#include "crypto/hash/sha256.h"
#include "support/vectors.h"

namespace {

using namespace crypto;
using test_support::to_hex;

// Pins the extra generators and the per-bit weights to known values, and checks the precomputed
// tables in the sources against tables built at run time. Expected values come from literal hex or
// from a second route to the same point, such as repeated doubling or mul_base, so a wrong
// constant does not confirm itself. The last test copies the stored words, compares them with what
// the constructors build, then requires the shared accessors to serve the same words.
TEST(AlternateGenerators, HaveTheirFixedValues) {
  EXPECT_EQ(to_hex(hash::keccak256(ed25519::Point::base().compress())),
            "1e609dc09abbd7bca35029ffbf164d05496b441a97d9f13020d869762acd0ee1");
  EXPECT_EQ(to_hex(dleq::G_p().compress()),
            "8b655970153799af2aeadc9ff1add0ea6c7251d54154cfa92c173a0dd39c1f94");
  EXPECT_EQ(
      to_hex(dleq::H_p().serialize_compressed()),
      "0250929b74c1a04954b78b4b6035e97a5e078a5a0f28ec96d547bfee9ace803ac0");
  EXPECT_EQ(to_hex(dleq::G_p_table().point().compress()),
            to_hex(dleq::G_p().compress()));
}

TEST(AlternateGenerators, GpHasPrimeOrder) {
  // l = 2^252 + delta: l·G_p = 2^252·G_p + delta·G_p must be the identity,
  // which it is only if G_p has no torsion part.
  auto delta = test_support::from_hex(
      "edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000000");
  // The bytes are little-endian and delta is below 2^125, so it is canonical and the optional
  // holds a value.
  auto delta_scalar = *ed25519::Scalar::from_canonical_bytes(
      std::span<const std::uint8_t, 32>(delta.data(), 32));
  ed25519::Point p = dleq::G_p();
  // The multiple is built by doubling because l is 0 as a scalar: a single multiplication by it
  // would give the identity for a point with torsion too.
  for (int i = 0; i < 252; ++i) p = p.dbl();
  EXPECT_TRUE((p + delta_scalar * dleq::G_p()).is_identity());
  // The identity would also pass the check above, since l times it is again the identity.
  EXPECT_FALSE(dleq::G_p().is_identity());
}

TEST(BitWeights, PointsAreTheWeightsTimesTheBasePoints) {
  // Both ends of the 252 weights and some between: bit 7 is the last of byte 0, bit 128 the first
  // of byte 16.
  for (std::size_t i : {0u, 1u, 7u, 128u, 250u, 251u}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(dleq::ed_weight_point(i), ed25519::mul_base(dleq::ed_weight(i)));
    EXPECT_EQ(dleq::secp_weight_point(i),
              secp256k1::mul_base(dleq::secp_weight(i)));
  }
  // 2^251 has bit 251 set and nothing else, in both byte orders.
  auto le = dleq::ed_weight(251).to_bytes();
  EXPECT_EQ(le[31], 0x08);
  auto be = dleq::secp_weight(251).to_bytes();
  EXPECT_EQ(be[0], 0x08);
  EXPECT_EQ(to_hex(dleq::secp_weight(0).to_bytes()),
            "0000000000000000000000000000000000000000000000000000000000000001");
}

}  // namespace

// The fixed points' tables kept in the sources (scripts/gen-tables) are the
// ones the constructors compute, and the accessors serve them.
TEST(FixedTables, KeptTablesAreTheComputedOnes) {
  namespace ed = crypto::ed25519;
  namespace secp = crypto::secp256k1;
  // Copies a raw table into a vector so that EXPECT_EQ compares the words and not the pointers.
  const auto kept = []<class Word>(const Word* words, std::size_t n) {
    return std::vector<Word>(words, words + n);
  };
  constexpr std::size_t kEd = ed::FixedBaseVartime::kWords;
  constexpr std::size_t kSecp = secp::detail::kFixedTableWords;
  EXPECT_EQ(kept(ed::detail::kBVartimeWords, kEd),
            ed::FixedBaseVartime(ed::Point::base()).words());
  EXPECT_EQ(kept(crypto::dleq::detail::kGpVartimeWords, kEd),
            ed::FixedBaseVartime(crypto::dleq::G_p()).words());
  EXPECT_EQ(
      kept(crypto::dleq::detail::kHpVartimeWords, kSecp),
      secp::FixedBase(crypto::dleq::H_p(), crypto::Tables::vartime).words());
  EXPECT_EQ(kept(secp::detail::kGVartimeWords, kSecp),
            secp::FixedBase(secp::Point::generator(), crypto::Tables::vartime)
                .words());

  // The lanes' tables of B and G_p (computed by the portable group code, on
  // any processor).
  constexpr std::size_t kLane = ed::detail::kWideTableWords;
  const ed::FixedBase B(ed::Point::base(), crypto::Tables::vartime);
  const ed::FixedBase G_p(crypto::dleq::G_p(), crypto::Tables::vartime);
  // A change in how the constructor lays out its words fails here until the stored tables are
  // generated again.
  EXPECT_EQ(kept(ed::detail::kBLaneWords, kLane), B.wide_words());
  EXPECT_EQ(kept(crypto::dleq::detail::kGpLaneWords, kLane), G_p.wide_words());
  EXPECT_EQ(ed::Batch::generator_vartime().wide_words(),
            kept(ed::detail::kBLaneWords, kLane));
  EXPECT_EQ(crypto::dleq::G_p_vartime_table().wide_words(),
            kept(crypto::dleq::detail::kGpLaneWords, kLane));

  EXPECT_EQ(ed::base_vartime_table().words(),
            kept(ed::detail::kBVartimeWords, kEd));
  // Equal words alone would not show that the table also reports the right point.
  EXPECT_TRUE(crypto::dleq::G_p_vartime_table().point() == crypto::dleq::G_p());
  EXPECT_EQ(crypto::dleq::G_p_vartime_table().vartime().words(),
            kept(crypto::dleq::detail::kGpVartimeWords, kEd));
  EXPECT_EQ(crypto::dleq::H_p_vartime_table().words(),
            kept(crypto::dleq::detail::kHpVartimeWords, kSecp));
  EXPECT_EQ(crypto::secp256k1::Batch::generator_vartime().words(),
            kept(secp::detail::kGVartimeWords, kSecp));
}
