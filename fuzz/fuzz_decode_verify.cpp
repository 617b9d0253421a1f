// Runs the checker's path on arbitrary bytes: decode, add up the commitment
// lists from the identity and from the point at infinity, and verify the proof
// against these sums. Any outcome is fine; a crash, hang, leak or sanitizer
// report is not.
#include <cstddef>
#include <cstdint>
#include <span>

#include "check.h"
#include "crypto/dleq/generators.h"
#include "crypto/dleq/proof.h"
#include "crypto/dleq/proof_codec.h"
#include "crypto/ed25519/point.h"
#include "crypto/secp256k1/point.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using crypto::dleq::DLEQProof;
  const std::span<const std::uint8_t> input(data, size);
  auto decoded = consensus::from_canonical_bytes<DLEQProof>(input);
  if (!decoded) return 0;
  const DLEQProof& proof = *decoded;

  crypto::ed25519::Point ed_key = crypto::ed25519::Point::identity();
  for (const auto& commitment : proof.ed_commitments)
    ed_key = ed_key + commitment;
  crypto::secp256k1::MaybePoint secp_sum;
  for (const auto& commitment : proof.secp_commitments)
    secp_sum = secp_sum + commitment;
  // The checker stops here: a key at infinity has no point to verify against.
  if (secp_sum.is_infinity()) return 0;

  const auto verdict = proof.verify(ed_key, *secp_sum.point());
  // verify's commitment-sum check cannot fail against the lists' own sums, so
  // a well-sized proof is only ever refused for its rings or its proofs of
  // knowledge.
  if (!verdict && proof.ed_commitments.size() == crypto::dleq::kSecretBits &&
      proof.secp_commitments.size() == crypto::dleq::kSecretBits &&
      proof.ring_signatures.size() == crypto::dleq::kSecretBits) {
    fuzz::check(verdict.error().kind() !=
                    crypto::Error::Kind::InvalidPedersenCommitment,
                "the commitment sums were refused against themselves");
  }
  return 0;
}
