// SPDX-License-Identifier: MIT
#include "crypto/dleq/ring_signature.h"

#include <gtest/gtest.h>

#include "crypto/dleq/generators.h"
#include "support/vectors.h"

namespace {

// The ring check of one bit: whether its ring closes on both groups.
bool ring_check_vartime(std::size_t index, const crypto::ed25519::Point& c_ed,
                        const crypto::secp256k1::Point& c_secp,
                        const crypto::dleq::BitRingSignature& signature) {
  return !crypto::dleq::first_failing_ring_vartime(index, std::span(&c_ed, 1),
                                                   std::span(&c_secp, 1),
                                                   std::span(&signature, 1))
              .has_value();
}

using namespace crypto;
using dleq::BitRingSignature;
using dleq::EdCommitment;
using dleq::SecpCommitment;
using test_support::from_hex;
using test_support::to_hex;

dleq::Digest digest_of(const char* hex) {
  dleq::Digest d{};
  auto bytes = from_hex(hex);
  std::copy(bytes.begin(), bytes.end(), d.begin());
  return d;
}

TEST(RingHash, IsSha256OfTheConcatenation) {
  std::array<std::uint8_t, 32> z32{};
  std::array<std::uint8_t, 33> z33{};
  EXPECT_EQ(to_hex(dleq::ring_hash(z32, z33, z32, z33)),
            "e55a5c27736a8761c8e96acec072102325e08cb2d0dbb4d4702cfe38f8ab0709");
}

TEST(RingHash, ChallengesReadTheDigestInEachGroupsByteOrder) {
  // 31 zero bytes then 0x01: 2^248 little-endian, 1 big-endian.
  const auto low = digest_of(
      "0000000000000000000000000000000000000000000000000000000000000001");
  EXPECT_EQ(to_hex(dleq::ed_challenge(low).to_bytes()),
            "0000000000000000000000000000000000000000000000000000000000000001");
  EXPECT_EQ(to_hex(dleq::secp_challenge(low).to_bytes()),
            "0000000000000000000000000000000000000000000000000000000000000001");
  const auto ones = digest_of(
      "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff");
  EXPECT_EQ(to_hex(dleq::secp_challenge(ones).to_bytes()),
            "000000000000000000000000000000014551231950b75fc4402da1732fc9bebe");
  EXPECT_EQ(to_hex(dleq::ed_challenge(ones).to_bytes()),
            "1c95988d7431ecd670cf7d73f45befc6feffffffffffffffffffffffffffff0f");
}

struct Signed {
  EdCommitment ed;
  SecpCommitment secp;
  BitRingSignature sig;
};

Signed sign(bool bit, std::size_t index) {
  auto ed = EdCommitment::from(bit, index);
  auto secp = SecpCommitment::from(bit, index);
  auto sig = BitRingSignature::from({index, bit, ed, secp});
  return {std::move(ed), std::move(secp), std::move(sig)};
}

TEST(RingSignature, HonestSignaturesPassTheCheckForBothBitsAtBothEnds) {
  for (bool bit : {false, true}) {
    for (std::size_t i : {0u, 251u}) {
      SCOPED_TRACE(testing::Message() << "bit " << bit << " index " << i);
      const auto s = sign(bit, i);
      EXPECT_TRUE(
          ring_check_vartime(i, s.ed.commitment, s.secp.commitment, s.sig));
      // Bound to the weight of its own index.
      EXPECT_FALSE(ring_check_vartime(i == 0 ? 1 : 250, s.ed.commitment,
                                      s.secp.commitment, s.sig));
    }
  }
}

// Adds one to a field of the signature, each in its own group.
void bump(ed25519::Scalar& v) { v = v + ed25519::Scalar::one(); }
void bump(secp256k1::NonZeroScalar& v) {
  v = *secp256k1::NonZeroScalar::from(v.scalar() + secp256k1::Scalar::one());
}

struct Mutator {
  const char* field;
  void (*change)(BitRingSignature&);
};

constexpr Mutator kFieldChanges[] = {
    {"ed_challenge_0", [](BitRingSignature& t) { bump(t.ed_challenge_0); }},
    {"secp_challenge_0", [](BitRingSignature& t) { bump(t.secp_challenge_0); }},
    {"ed_response_1", [](BitRingSignature& t) { bump(t.ed_response_1); }},
    {"secp_response_1", [](BitRingSignature& t) { bump(t.secp_response_1); }},
    {"ed_response_0", [](BitRingSignature& t) { bump(t.ed_response_0); }},
    {"secp_response_0", [](BitRingSignature& t) { bump(t.secp_response_0); }},
};

TEST(RingSignature, AnyChangedFieldFailsTheCheck) {
  const auto s = sign(true, 17);
  for (const Mutator& m : kFieldChanges) {
    SCOPED_TRACE(m.field);
    BitRingSignature t = s.sig;
    m.change(t);
    EXPECT_FALSE(ring_check_vartime(17, s.ed.commitment, s.secp.commitment, t));
  }
  // The commitments of another bit of the same value do not fit either.
  const auto other = sign(true, 17);
  EXPECT_FALSE(
      ring_check_vartime(17, other.ed.commitment, s.secp.commitment, s.sig));
  EXPECT_FALSE(
      ring_check_vartime(17, s.ed.commitment, other.secp.commitment, s.sig));
}

TEST(RingSignature, TermAtInfinityIsInvalidNotAStop) {
  // With C = H_p and response_0 = challenge_0, member 0's secp256k1 term is
  // z·H_p − z·H_p, the point at infinity, which has no encoding.
  const auto s = sign(false, 5);
  BitRingSignature t = s.sig;
  t.secp_response_0 = t.secp_challenge_0;
  EXPECT_FALSE(ring_check_vartime(5, s.ed.commitment, dleq::H_p(), t));
}

TEST(RingSignature, CheckUsesExactIntegerMultiplesOnTorsionPoints) {
  // A commitment with an order-2 component T: C = r·G_p + T. A ring whose real
  // member is 0 closes exactly when e0·T is the identity, i.e. e0 is even; the
  // check must then pass. Computing −e0·C as (l − e0)·C would add T and fail.
  const auto t2 = *ed25519::Point::decompress_vartime(std::span<
                                                      const std::uint8_t, 32>(
      from_hex(
          "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f")
          .data(),
      32));
  ASSERT_FALSE(t2.is_identity());
  ASSERT_TRUE(t2.dbl().is_identity());
  const std::size_t i = 4;
  for (int attempt = 0; attempt < 64; ++attempt) {
    const auto r_ed = dleq::random_ed_scalar();
    const auto r_secp = dleq::random_secp_scalar();
    const ed25519::Point c_ed = r_ed * dleq::G_p() + t2;
    const secp256k1::Point c_secp =
        SecpCommitment::from(false, i, r_secp).commitment;
    const auto ce = c_ed.compress();
    const auto cs = c_secp.serialize_compressed();

    const auto k_ed = dleq::random_ed_scalar();
    const auto k_secp = dleq::random_secp_scalar();
    const auto a_secp = *secp256k1::mul(k_secp.scalar(), dleq::H_p()).point();
    const auto h_start = dleq::ring_hash(
        ce, cs, (k_ed * dleq::G_p()).compress(), a_secp.serialize_compressed());
    // Member 1 is simulated.
    const auto e1_ed = dleq::ed_challenge(h_start);
    const auto e1_secp = dleq::secp_challenge(h_start);
    const auto z1_ed = dleq::random_ed_scalar();
    const auto z1_secp = dleq::random_secp_scalar();
    const ed25519::Point t1_ed =
        z1_ed * dleq::G_p() - e1_ed * (c_ed - dleq::ed_weight_point(i));
    const auto p1_secp =
        *(secp256k1::MaybePoint(c_secp) - dleq::secp_weight_point(i)).point();
    const auto t1_secp = *(secp256k1::mul(z1_secp.scalar(), dleq::H_p()) -
                           secp256k1::mul(e1_secp, p1_secp))
                              .point();
    const auto h_mid = dleq::ring_hash(ce, cs, t1_ed.compress(),
                                       t1_secp.serialize_compressed());
    const auto e0_ed = dleq::ed_challenge(h_mid);
    if (e0_ed.to_bytes()[0] & 1) continue;  // odd: this ring cannot close
    const auto e0_secp = dleq::secp_challenge(h_mid);
    const BitRingSignature sig{
        e0_ed,
        *secp256k1::NonZeroScalar::from(e0_secp),
        z1_ed,
        z1_secp,
        k_ed + e0_ed * r_ed,
        *secp256k1::NonZeroScalar::from(k_secp.scalar() +
                                        e0_secp * r_secp.scalar())};
    EXPECT_TRUE(ring_check_vartime(i, c_ed, c_secp, sig));
    return;
  }
  FAIL() << "no even challenge in 64 attempts";
}

// A batch of honest rings at indices 40..47 with both bit values.
struct Batch {
  std::vector<std::uint8_t> bits;
  std::vector<EdCommitment> ed;
  std::vector<SecpCommitment> secp;
  std::vector<ed25519::Point> c_ed;
  std::vector<secp256k1::Point> c_secp;
  std::vector<BitRingSignature> sigs;
};

constexpr std::size_t kFirst = 40;

Batch honest_batch() {
  Batch b;
  for (std::size_t k = 0; k < 8; ++k) {
    const bool bit = (0xB2 >> k) & 1;
    b.bits.push_back(bit ? 1 : 0);
    b.ed.push_back(EdCommitment::from(bit, kFirst + k));
    b.secp.push_back(SecpCommitment::from(bit, kFirst + k));
    b.c_ed.push_back(b.ed.back().commitment);
    b.c_secp.push_back(b.secp.back().commitment);
  }
  b.sigs = dleq::ring_signatures_from(kFirst, b.bits, b.ed, b.secp);
  return b;
}

TEST(RingSignatureBatch, ChecksAgreeRingByRingAndNameTheFirstFailure) {
  Batch b = honest_batch();
  ASSERT_EQ(b.sigs.size(), 8u);
  EXPECT_FALSE(
      dleq::first_failing_ring_vartime(kFirst, b.c_ed, b.c_secp, b.sigs));
  for (std::size_t k = 0; k < 8; ++k)
    EXPECT_TRUE(
        ring_check_vartime(kFirst + k, b.c_ed[k], b.c_secp[k], b.sigs[k]));
  // One index off for the whole batch: every ring is bound to its weight.
  EXPECT_EQ(
      dleq::first_failing_ring_vartime(kFirst + 1, b.c_ed, b.c_secp, b.sigs),
      std::optional<std::size_t>(0));
  // A secp256k1 term at infinity in the last ring leaves the others of the
  // batch intact; then faults at 6 and at 3: the first one is reported,
  // whatever its kind.
  auto at_infinity = [&](std::size_t k) {
    b.c_secp[k] = dleq::H_p();
    b.sigs[k].secp_response_0 = b.sigs[k].secp_challenge_0;
  };
  at_infinity(7);
  EXPECT_EQ(dleq::first_failing_ring_vartime(kFirst, b.c_ed, b.c_secp, b.sigs),
            std::optional<std::size_t>(7));
  b.sigs[6].ed_response_1 = b.sigs[6].ed_response_1 + ed25519::Scalar::one();
  EXPECT_EQ(dleq::first_failing_ring_vartime(kFirst, b.c_ed, b.c_secp, b.sigs),
            std::optional<std::size_t>(6));
  at_infinity(3);
  EXPECT_EQ(dleq::first_failing_ring_vartime(kFirst, b.c_ed, b.c_secp, b.sigs),
            std::optional<std::size_t>(3));
}

TEST(RingSignatureDeathTest, CommitmentsThatDoNotOpenStopCreation) {
  const auto ed0 = EdCommitment::from(false, 9);
  const auto secp0 = SecpCommitment::from(false, 9);
  const auto secp1 = SecpCommitment::from(true, 9);
  // Bit values that differ between the groups.
  EXPECT_EXIT(BitRingSignature::from({9, false, ed0, secp1}),
              testing::ExitedWithCode(101),
              "panicked at 'incorrect pedersen commitment!'");
  // A blinding that does not open the commitment, and another index.
  auto wrong = ed0;
  wrong.blinding = wrong.blinding + ed25519::Scalar::one();
  EXPECT_EXIT(BitRingSignature::from({9, false, wrong, secp0}),
              testing::ExitedWithCode(101),
              "panicked at 'incorrect pedersen commitment!'");
  EXPECT_EXIT(BitRingSignature::from({10, true, ed0, secp0}),
              testing::ExitedWithCode(101),
              "panicked at 'incorrect pedersen commitment!'");
  // In a batch, one commitment of the wrong bit stops it all.
  Batch b = honest_batch();
  b.bits[5] ^= 1;
  EXPECT_EXIT(dleq::ring_signatures_from(kFirst, b.bits, b.ed, b.secp),
              testing::ExitedWithCode(101),
              "panicked at 'incorrect pedersen commitment!'");
}

}  // namespace
