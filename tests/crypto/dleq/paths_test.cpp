// SPDX-License-Identifier: MIT
// Decoding, the ring checks and verification give the same answers on the
// vector lanes and on the portable path, for an honest proof and for proofs
// damaged or crafted in the ways that reach the edge cases of the lanes:
// torsion and identity commitments, non-canonical encodings, changed ring
// fields in every position of a group of eight rings. (scripts/test also runs
// the whole suite once with the portable path forced.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/dleq/proof.h"
#include "crypto/dleq/proof_codec.h"
#include "crypto/dleq/ring_signature.h"
#include "support/vectors.h"
#include "util/cpu.h"

namespace {

using namespace crypto;
using dleq::DLEQProof;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kRingListAt = 16384, kRingSize = 192;

// Everything the checker can tell about the bytes, as text: the decode error,
// or the verdict of verify against the lists' own sums and the first failing
// ring.
std::string outcome(const Bytes& bytes) {
  auto proof = consensus::from_canonical_bytes<DLEQProof>(bytes);
  std::string out = "decode: ";
  if (!proof) return out += debug(proof.error());
  ed25519::Point ed_key = ed25519::Point::identity();
  for (const auto& c : proof->ed_commitments) ed_key = ed_key + c;
  secp256k1::MaybePoint secp_key;
  for (const auto& c : proof->secp_commitments) secp_key = secp_key + c;
  out = "re-encoded ";
  out += test_support::to_hex(consensus::as_canonical_bytes(*proof));
  if (secp_key.is_infinity()) return out += " key at infinity";
  const auto r = proof->verify(ed_key, *secp_key.point());
  out += r ? " verifies" : " fails ";
  if (!r) out += debug(r.error());
  if (proof->ed_commitments.size() == proof->ring_signatures.size() &&
      proof->secp_commitments.size() == proof->ring_signatures.size()) {
    const auto failing = dleq::first_failing_ring_vartime(
        0, proof->ed_commitments, proof->secp_commitments,
        proof->ring_signatures);
    out += failing ? " ring " : " rings close";
    if (failing) out += std::to_string(*failing);
  }
  return out;
}

Bytes with_ed_commitment(const Bytes& valid, std::size_t k,
                         const ed25519::Point& replacement) {
  auto proof = *consensus::from_canonical_bytes<DLEQProof>(valid);
  proof.ed_commitments[k] = replacement;
  return consensus::as_canonical_bytes(proof);
}

ed25519::Point point(const char* hex) {
  const auto b = test_support::from_hex(hex);
  return *ed25519::Point::decompress_vartime(
      std::span<const std::uint8_t, 32>(b.data(), 32));
}

TEST(BothPaths, DecodeAndVerifyAgreeOnHonestAndCraftedProofs) {
  if (!util::cpu::has_avx512_ifma())
    GTEST_SKIP() << "no AVX-512 IFMA lanes in this processor or build: only "
                    "the portable "
                    "path is tested";
  std::array<std::uint8_t, 32> x{};
  for (std::size_t i = 0; i < 32; ++i)
    x[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 29));
  x[31] &= 0x0f;
  const Bytes valid = consensus::as_canonical_bytes(DLEQProof::generate(x));
  const auto proof = *consensus::from_canonical_bytes<DLEQProof>(valid);
  const ed25519::Point t8 =
      point("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a");
  const ed25519::Point t2 =
      point("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");

  std::vector<Bytes> inputs = {valid};
  // A byte of every field of ring 7 (the last lane of the first group), and
  // of one field of rings 0, 8 and 251 (the last ring, in a partial group).
  const std::pair<std::size_t, std::size_t> changes[] = {
      {7, 0}, {7, 1}, {7, 2}, {7, 3}, {7, 4}, {7, 5}, {0, 4}, {8, 0}, {251, 2}};
  for (const auto& [ring, field] : changes) {
    Bytes b = valid;
    b[kRingListAt + 2 + ring * kRingSize + field * 32 + 5] ^= 0x40;
    inputs.push_back(b);
  }
  // Commitments with torsion, the identity, an order-2 point.
  inputs.push_back(with_ed_commitment(valid, 3, proof.ed_commitments[3] + t8));
  inputs.push_back(with_ed_commitment(valid, 9, proof.ed_commitments[9] + t2));
  inputs.push_back(with_ed_commitment(valid, 17, ed25519::Point::identity()));
  inputs.push_back(with_ed_commitment(valid, 250, t8));
  // Non-canonical encodings: the identity with y = p + 1, and the negative
  // zero x of the order-2 point; a commitment that does not decompress.
  for (const char* enc :
       {"eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
        "0200000000000000000000000000000000000000000000000000000000000000"}) {
    Bytes b = valid;
    const auto e = test_support::from_hex(enc);
    std::copy(e.begin(), e.end(), b.begin() + 2 + 32 * 12);
    inputs.push_back(b);
  }
  // Two rings swapped between groups of eight.
  {
    Bytes b = valid;
    std::swap_ranges(b.begin() + kRingListAt + 2 + 5 * kRingSize,
                     b.begin() + kRingListAt + 2 + 6 * kRingSize,
                     b.begin() + kRingListAt + 2 + 13 * kRingSize);
    inputs.push_back(b);
  }

  const bool was_forced = util::cpu::portable_forced();
  int verified = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    util::cpu::force_portable(false);
    const std::string lanes = outcome(inputs[i]);
    util::cpu::force_portable(true);
    const std::string portable = outcome(inputs[i]);
    EXPECT_EQ(lanes, portable) << "input " << i;
    verified += lanes.find(" verifies") != std::string::npos;
  }
  util::cpu::force_portable(was_forced);
  // Only the honest proof verifies.
  EXPECT_EQ(verified, 1);
}

}  // namespace
