// SPDX-License-Identifier: MIT
// DLEQProof::generate and DLEQProof::verify (proof.h).
#include "crypto/dleq/proof.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "consensus/codec.h"
#include "crypto/dleq/generators.h"
#include "crypto/dleq/keys.h"
#include "crypto/dleq/pedersen.h"
#include "crypto/ed25519/batch/batch.h"
#include "crypto/hash/keccak256.h"
#include "crypto/hash/sha256.h"
#include "crypto/secp256k1/batch/batch.h"
#include "diagnostics/fatal.h"
#include "diagnostics/texts.h"
#include "util/ct_check.h"
#include "util/secret.h"

namespace crypto::dleq {

namespace {

using diagnostics::panic;

using SecretBytes = util::Secret<std::array<std::uint8_t, 32>>;

// c = Keccak-256(enc(R) ‖ enc(key) ‖ E) mod l.
ed25519::Scalar pok_0_challenge(const ed25519::Point& R,
                                const ed25519::Point& key,
                                std::span<const std::uint8_t> E) {
  return ed25519::Scalar::from_bytes_mod_order(hash::Keccak256()
                                                   .update(R.compress())
                                                   .update(key.compress())
                                                   .update(E)
                                                   .finalize());
}

// True iff l·p is the identity, i.e. p lies in the subgroup of B, the only
// points that have a discrete logarithm to base B. l·p is computed as
// (l − 1)·p + p: the scalar l − 1 is canonical and the product exact on
// every point. Variable-time: public points only.
bool in_prime_order_subgroup_vartime(const ed25519::Point& p) {
  const ed25519::Scalar l_minus_1 =
      ed25519::Scalar::zero() - ed25519::Scalar::one();
  return (ed25519::mul_vartime(l_minus_1, p) + p).is_identity();
}

util::Unexpected<Error> fail(Error::Kind kind) {
  return util::Unexpected(Error::of(kind));
}

}  // namespace

DLEQProof DLEQProof::generate(std::span<const std::uint8_t, 32> x) {
  const bool out_of_range = (x[31] & 0xF0) != 0;
  // Public: a precondition that every caller meets (an assertion that holds).
  util::ct_declassify(&out_of_range, sizeof out_of_range);
  if (out_of_range) panic(diagnostics::texts::kSecretOutOfRange);

  const SecretScalars scalars = SecretScalars::from(x);
  const ed25519::Scalar& x_ed = scalars.ed;
  const secp256k1::NonZeroScalar& x_secp = scalars.secp;
  const PublicKeys keys = PublicKeys::of(scalars);
  const ed25519::Point& ed_key = keys.ed;
  const secp256k1::Point& secp_key = keys.secp;

  BitCommitments commitments = commit_bits(x);

  std::vector<BitRingSignature> ring_signatures = ring_signatures_from(
      0, *secret_bits<kSecretBits>(x), commitments.ed, commitments.secp);

  std::vector<ed25519::Point> ed_points;
  std::vector<secp256k1::Point> secp_points;
  ed_points.reserve(kSecretBits);
  secp_points.reserve(kSecretBits);
  for (const auto& c : commitments.ed) ed_points.push_back(c.commitment);
  for (const auto& c : commitments.secp) secp_points.push_back(c.commitment);

  // pok_0: Schnorr with the deterministic nonce t = H(H(x) ‖ E) mod l.
  const std::vector<std::uint8_t> E = consensus::serialize(ed_points);
  const SecretBytes k(hash::keccak256(x_ed.to_bytes()));
  const SecretBytes t_bytes(hash::Keccak256().update(*k).update(E).finalize());
  const ed25519::Scalar t = ed25519::Scalar::from_bytes_mod_order(*t_bytes);
  ed25519::Point R;
  ed25519::Batch::mul_ct(ed25519::Batch::generator_ct(), std::span(&t, 1),
                         std::span(&R, 1));
  const ed25519::Scalar c = pok_0_challenge(R, ed_key, E);

  // pok_1: ECDSA by x over SHA-256 of the encoded secp256k1 commitments.
  const auto pok_1_message_hash =
      hash::sha256(consensus::serialize(secp_points));
  secp256k1::Signature pok_1 =
      secp256k1::ecdsa_sign(pok_1_message_hash, x_secp);
  if (!secp256k1::ecdsa_verify(pok_1, pok_1_message_hash, secp_key))
    panic(diagnostics::texts::kPok1SelfCheck);
  return DLEQProof{std::move(ed_points),
                   std::move(secp_points),
                   std::move(ring_signatures),
                   {R, t + c * x_ed},
                   std::move(pok_1)};
}

namespace {

// Sizes first: a proof of any other shape is refused before any arithmetic.
// The kind reported is the one of the commitment check the sizes belong to.
util::Result<void, Error> check_sizes(const DLEQProof& proof) {
  if (proof.ed_commitments.size() != kSecretBits ||
      proof.secp_commitments.size() != kSecretBits)
    return fail(Error::Kind::InvalidPedersenCommitment);
  if (proof.ring_signatures.size() != kSecretBits)
    return fail(Error::Kind::InvalidRingSignature);
  return {};
}

// Everything after the commitment sums, for keys equal to them.
util::Result<void, Error> check_rings_and_knowledge(
    const DLEQProof& proof, const ed25519::Point& ed_key,
    const secp256k1::Point& secp_key) {
  // The ring checks, all together; every failing ring gives the same kind.
  std::vector<std::array<std::uint8_t, 32>> c_ed(kSecretBits);
  ed25519::compress_batch(proof.ed_commitments, c_ed);
  if (first_failing_ring_vartime(0, proof.ed_commitments, c_ed,
                                 proof.secp_commitments, proof.ring_signatures))
    return fail(Error::Kind::InvalidRingSignature);

  // A key with a small-order component is x·B + T for no x at all: there is
  // no discrete logarithm to know. Honest commitments lie in the subgroup of
  // B, and torsion that cancels in their sum is no matter.
  if (!in_prime_order_subgroup_vartime(ed_key))
    return fail(Error::Kind::InvalidProofOfKnowledge);
  const auto& [R, z] = proof.pok_0;
  // The encoded commitment list from the ring check's compressions: the
  // count, then the same bytes that serialize writes.
  std::vector<std::uint8_t> E =
      consensus::serialize(static_cast<std::uint16_t>(c_ed.size()));
  E.reserve(E.size() + c_ed.size() * 32);
  for (const auto& bytes : c_ed) E.insert(E.end(), bytes.begin(), bytes.end());
  const ed25519::Scalar c = pok_0_challenge(R, ed_key, E);
  // z·B == R + c·key  ⇔  z·B + c·(−key) == R. The key may carry torsion, so
  // the negation is on the point: (−c mod l)·key is a different point.
  if (!(ed25519::base_vartime_table().double_mul_vartime(z, c, -ed_key) == R))
    return fail(Error::Kind::InvalidProofOfKnowledge);

  const auto m = hash::sha256(consensus::serialize(proof.secp_commitments));
  if (!secp256k1::ecdsa_verify(proof.pok_1, m, secp_key))
    return fail(Error::Kind::InvalidProofOfKnowledge);
  return {};
}

}  // namespace

util::Result<void, Error> DLEQProof::verify(
    const ed25519::Point& ed_key, const secp256k1::Point& secp_key) const {
  if (auto sizes = check_sizes(*this); !sizes) return sizes;
  const ed25519::Point ed_sum = ed25519::Batch::sum_vartime(ed_commitments);
  if (!(ed_sum == ed_key)) return fail(Error::Kind::InvalidPedersenCommitment);
  const secp256k1::MaybePoint secp_sum =
      secp256k1::Batch::sum_vartime(secp_commitments);
  if (!(secp_sum == secp256k1::MaybePoint(secp_key)))
    return fail(Error::Kind::InvalidPedersenCommitment);
  return check_rings_and_knowledge(*this, ed_key, secp_key);
}

CommitmentSums DLEQProof::commitment_sums() const {
  return CommitmentSums(this, ed25519::Batch::sum_vartime(ed_commitments),
                        secp256k1::Batch::sum_vartime(secp_commitments));
}

util::Result<void, Error> DLEQProof::verify(const CommitmentSums& sums) const {
  diagnostics::expect(sums.of_ == this,
                      "DLEQProof::verify: commitment sums of another proof");
  if (auto sizes = check_sizes(*this); !sizes) return sizes;
  // The keys are the sums, so the sum checks hold, but for a secp256k1 sum
  // at infinity, which no key equals.
  const std::optional<secp256k1::Point> secp_key = sums.secp().point();
  if (!secp_key) return fail(Error::Kind::InvalidPedersenCommitment);
  return check_rings_and_knowledge(*this, sums.ed(), *secp_key);
}

}  // namespace crypto::dleq
