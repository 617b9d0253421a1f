// SPDX-License-Identifier: MIT
// Runs the checker's path on arbitrary bytes: decode, add up the commitment
// lists from the identity and from the point at infinity, and verify the proof
// against these sums. Any outcome is fine; a crash, hang, leak or sanitizer
// report is not. Where the processor has the vector lanes, the whole path runs
// twice, on the lanes and on the portable code, and the two outcomes (decode
// error, re-encoding, verdict) must be the same.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "check.h"
#include "crypto/dleq/generators.h"
#include "crypto/dleq/proof.h"
#include "crypto/dleq/proof_codec.h"
#include "crypto/ed25519/point.h"
#include "crypto/secp256k1/point.h"
#include "util/cpu.h"

namespace {

using crypto::dleq::DLEQProof;

// What the checker can tell about the input, as text.
std::string check_path(std::span<const std::uint8_t> input) {
  auto decoded = consensus::from_canonical_bytes<DLEQProof>(input);
  std::string outcome = "decode: ";
  if (!decoded) return outcome += debug(decoded.error());
  const DLEQProof& proof = *decoded;
  const auto reencoded = consensus::as_canonical_bytes(proof);
  outcome.assign(reencoded.begin(), reencoded.end());

  crypto::ed25519::Point ed_key = crypto::ed25519::Point::identity();
  for (const auto& commitment : proof.ed_commitments)
    ed_key = ed_key + commitment;
  crypto::secp256k1::MaybePoint secp_sum;
  for (const auto& commitment : proof.secp_commitments)
    secp_sum = secp_sum + commitment;
  // The checker stops here: a key at infinity has no point to verify against.
  if (secp_sum.is_infinity()) return outcome += " key at infinity";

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
  return outcome += verdict ? " verifies" : " " + debug(verdict.error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  if (!util::cpu::has_avx512_ifma()) {
    check_path(input);
    return 0;
  }
  util::cpu::force_portable(false);
  const std::string lanes = check_path(input);
  util::cpu::force_portable(true);
  const std::string portable = check_path(input);
  util::cpu::force_portable(false);
  fuzz::check(lanes == portable,
              "the vector lanes and the portable path disagree");
  return 0;
}
