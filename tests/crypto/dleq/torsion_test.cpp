// SPDX-License-Identifier: MIT
// Proofs whose Ed25519 commitments carry small-order components, and one
// with a zero secp256k1 blinding, made by a small variable-time prover of the
// tests' own (generation itself never makes them). Every ring of these proofs
// closes, so what verify says about them is its answer on the key alone.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "consensus/codec.h"
#include "crypto/dleq/generators.h"
#include "crypto/dleq/pedersen.h"
#include "crypto/dleq/proof.h"
#include "crypto/dleq/proof_codec.h"
#include "crypto/dleq/ring_signature.h"
#include "crypto/hash/keccak256.h"
#include "crypto/hash/sha256.h"
#include "support/vectors.h"

namespace {

using namespace crypto;
using dleq::DLEQProof;
using Secret = std::array<std::uint8_t, 32>;

ed25519::Point ed_point(const char* hex) {
  const auto bytes = test_support::from_hex(hex);
  return *ed25519::Point::decompress_vartime(
      std::span<const std::uint8_t, 32>(bytes.data(), 32));
}

// A point of order 8 and one of order 4 (y = 0).
const ed25519::Point& t8() {
  static const ed25519::Point t = ed_point(
      "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05");
  return t;
}
const ed25519::Point& t4() {
  static const ed25519::Point t = ed_point(
      "0000000000000000000000000000000000000000000000000000000000000000");
  return t;
}

bool kills(const ed25519::Scalar& e, const ed25519::Point& torsion) {
  return ed25519::mul_vartime(e, torsion).is_identity();
}

secp256k1::NonZeroScalar nonzero(const secp256k1::Scalar& s) {
  return *secp256k1::NonZeroScalar::from(s);
}

// One bit as the crafted prover holds it: the commitments with their
// blindings (the secp256k1 one may be zero) and the torsion added to the
// Ed25519 commitment.
struct Bit {
  std::size_t index;
  bool value;
  ed25519::Point c_ed;
  ed25519::Scalar r_ed;
  secp256k1::Point c_secp;
  secp256k1::Scalar r_secp;
  ed25519::Point torsion;
};

// The ring signature of one bit, by the rules the ring check recomputes. The
// real member's Ed25519 term comes out as a − e·T for torsion T, so nonces
// are drawn until its challenge e kills T.
dleq::BitRingSignature sign_ring(const Bit& bit) {
  const auto c_ed = bit.c_ed.compress();
  const auto c_secp = bit.c_secp.serialize_compressed();
  const ed25519::Point ed_member1 = bit.c_ed - dleq::ed_weight_point(bit.index);
  const secp256k1::MaybePoint secp_member1 =
      secp256k1::MaybePoint(bit.c_secp) - dleq::secp_weight_point(bit.index);
  const auto hash = [&](const ed25519::Point& t_ed,
                        const secp256k1::MaybePoint& t_secp) {
    return dleq::ring_hash(c_ed, c_secp, t_ed.compress(),
                           t_secp.point()->serialize_compressed());
  };
  for (;;) {
    const ed25519::Scalar k_ed = dleq::random_ed_scalar();
    const secp256k1::Scalar k_secp = dleq::random_secp_scalar().scalar();
    const dleq::Digest h_start =
        hash(ed25519::mul_vartime(k_ed, dleq::G_p()),
             secp256k1::mul_vartime(k_secp, dleq::H_p()));
    // The simulated member's terms z·G_p − e·P and z·H_p − e·P.
    const ed25519::Scalar e_sim_ed = dleq::ed_challenge(h_start);
    const secp256k1::Scalar e_sim_secp = dleq::secp_challenge(h_start);
    const ed25519::Scalar z_sim_ed = dleq::random_ed_scalar();
    const secp256k1::NonZeroScalar z_sim_secp = dleq::random_secp_scalar();
    const ed25519::Point p_ed = bit.value ? bit.c_ed : ed_member1;
    const secp256k1::MaybePoint p_secp =
        bit.value ? secp256k1::MaybePoint(bit.c_secp) : secp_member1;
    const dleq::Digest h_mid =
        hash(ed25519::mul_vartime(z_sim_ed, dleq::G_p()) +
                 ed25519::mul_vartime(e_sim_ed, -p_ed),
             secp256k1::mul_vartime(z_sim_secp.scalar(), dleq::H_p()) -
                 (p_secp.is_infinity()
                      ? p_secp
                      : secp256k1::mul_vartime(e_sim_secp, *p_secp.point())));
    const ed25519::Scalar e_real_ed = dleq::ed_challenge(h_mid);
    const secp256k1::Scalar e_real_secp = dleq::secp_challenge(h_mid);
    if (!kills(e_real_ed, bit.torsion)) continue;
    const ed25519::Scalar z_real_ed = k_ed + e_real_ed * bit.r_ed;
    const secp256k1::NonZeroScalar z_real_secp =
        nonzero(k_secp + e_real_secp * bit.r_secp);
    if (bit.value) {
      return {e_sim_ed, nonzero(e_sim_secp), z_real_ed, z_real_secp,
              z_sim_ed, z_sim_secp};
    }
    return {e_real_ed, nonzero(e_real_secp), z_sim_ed, z_sim_secp,
            z_real_ed, z_real_secp};
  }
}

struct Crafted {
  DLEQProof proof;
  ed25519::Point ed_key;
  secp256k1::Point secp_key;
};

// The proof of x with the given torsion added to some Ed25519 commitments
// and, if `zero_blinding` names a bit of value 1, that bit's secp256k1
// blinding moved to its neighbour (so that its commitment is 2^i·G). pok_0's
// nonce is drawn until the challenge kills the torsion left in the key, so
// that its equation holds.
Crafted craft(
    const Secret& x,
    const std::vector<std::pair<std::size_t, ed25519::Point>>& torsion,
    std::optional<std::size_t> zero_blinding = std::nullopt) {
  const dleq::BitCommitments honest = dleq::commit_bits(x);
  std::vector<Bit> bits;
  for (std::size_t i = 0; i < dleq::kSecretBits; ++i) {
    bits.push_back({i, dleq::secret_bit(x, i) != 0, honest.ed[i].commitment,
                    honest.ed[i].blinding, honest.secp[i].commitment,
                    honest.secp[i].blinding.scalar(),
                    ed25519::Point::identity()});
  }
  for (const auto& [i, t] : torsion) {
    bits[i].c_ed = bits[i].c_ed + t;
    bits[i].torsion = bits[i].torsion + t;
  }
  if (zero_blinding) {
    Bit& b = bits[*zero_blinding];
    Bit& next = bits[*zero_blinding + 1];
    EXPECT_TRUE(b.value);
    next.c_secp = *(secp256k1::MaybePoint(next.c_secp) +
                    secp256k1::mul_vartime(b.r_secp, dleq::H_p()))
                       .point();
    next.r_secp = next.r_secp + b.r_secp;
    b.c_secp = dleq::secp_weight_point(b.index);
    b.r_secp = secp256k1::Scalar::zero();
  }

  std::vector<ed25519::Point> ed_points;
  std::vector<secp256k1::Point> secp_points;
  std::vector<dleq::BitRingSignature> rings;
  ed25519::Point ed_key = ed25519::Point::identity();
  ed25519::Point key_torsion = ed25519::Point::identity();
  secp256k1::MaybePoint secp_sum;
  for (const Bit& b : bits) {
    ed_points.push_back(b.c_ed);
    secp_points.push_back(b.c_secp);
    rings.push_back(sign_ring(b));
    ed_key = ed_key + b.c_ed;
    key_torsion = key_torsion + b.torsion;
    secp_sum = secp_sum + b.c_secp;
  }

  const ed25519::Scalar x_ed = ed25519::Scalar::from_bytes_mod_order(x);
  const auto E = consensus::serialize(ed_points);
  ed25519::Point R;
  ed25519::Scalar z = ed25519::Scalar::zero();
  for (;;) {
    const ed25519::Scalar t = dleq::random_ed_scalar();
    R = ed25519::mul_base(t);
    const ed25519::Scalar c =
        ed25519::Scalar::from_bytes_mod_order(hash::Keccak256()
                                                  .update(R.compress())
                                                  .update(ed_key.compress())
                                                  .update(E)
                                                  .finalize());
    if (!kills(c, key_torsion)) continue;
    z = t + c * x_ed;
    // The equation z·B = R + c·key holds on this key, torsion and all.
    EXPECT_TRUE(ed25519::mul_base(z) == R + ed25519::mul_vartime(c, ed_key));
    break;
  }
  Secret x_be;
  std::reverse_copy(x.begin(), x.end(), x_be.begin());
  secp256k1::Signature pok_1 = secp256k1::ecdsa_sign(
      hash::sha256(consensus::serialize(secp_points)),
      nonzero(secp256k1::Scalar::from_bytes_reduced(x_be)));
  return {DLEQProof{std::move(ed_points),
                    std::move(secp_points),
                    std::move(rings),
                    {R, z},
                    pok_1},
          ed_key, *secp_sum.point()};
}

TEST(SmallOrderComponents, KeyOutsideThePrimeOrderSubgroupIsRefusedAtPok0) {
  ASSERT_TRUE(t8().mul_by_cofactor().is_identity());
  ASSERT_FALSE(t8().mul_by_pow2(2).is_identity());
  ASSERT_TRUE(t4().mul_by_pow2(2).is_identity());
  ASSERT_FALSE(t4().dbl().is_identity());

  // Bits 7 and 9 are 1, bit 8 is 0.
  Secret x{};
  randombytes_buf(x.data(), x.size());
  x[0] |= 0x80;
  x[1] = static_cast<std::uint8_t>((x[1] & ~0x03u) | 0x02u);
  x[31] &= 0x0f;
  ASSERT_EQ(dleq::secret_bit(x, 7), 1);
  ASSERT_EQ(dleq::secret_bit(x, 8), 0);

  struct Case {
    const char* name;
    std::vector<std::pair<std::size_t, ed25519::Point>> torsion;
    std::optional<std::size_t> zero_blinding;
    bool accepted;
  };
  const Case cases[] = {
      // Order 8 on a ring whose real member is 1, and its negation on one
      // whose real member is 0: they cancel in the key.
      {"+T8 on bit 7, -T8 on bit 8", {{7, t8()}, {8, -t8()}}, {}, true},
      // The pattern of the independent fixture: T4 is left in the key.
      {"+T8, -T8, +T4 on bits 7, 8, 9",
       {{7, t8()}, {8, -t8()}, {9, t4()}},
       {},
       false},
      {"+T8 on bit 7 alone", {{7, t8()}}, {}, false},
      {"+T4 on bit 8 alone", {{8, t4()}}, {}, false},
      // C_secp = 2^7·G: the real member's secp256k1 point is at infinity.
      {"zero secp256k1 blinding on bit 7", {}, 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Crafted crafted = craft(x, c.torsion, c.zero_blinding);
    const DLEQProof& p = crafted.proof;
    ASSERT_FALSE(dleq::first_failing_ring_vartime(
        0, p.ed_commitments, p.secp_commitments, p.ring_signatures));
    // The encoding carries it unchanged: the checker sees the same proof.
    const auto again = consensus::from_canonical_bytes<DLEQProof>(
        consensus::as_canonical_bytes(p));
    ASSERT_TRUE(again.has_value());
    const auto verdict = again->verify(crafted.ed_key, crafted.secp_key);
    EXPECT_EQ(verdict ? "ok" : debug(verdict.error()),
              c.accepted ? "ok" : "InvalidProofOfKnowledge");
  }
}

}  // namespace
