// SPDX-License-Identifier: MIT
// The wire format's map (consensus::ProofLayout) against what the codec
// writes: every section of an encoded proof starts where the map says and
// holds the encoding of that field, for the 252-entry proofs of generation
// and for lists of other, unequal lengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "crypto/dleq/proof.h"
#include "crypto/dleq/proof_codec.h"

namespace {

using consensus::ProofLayout;
using crypto::dleq::DLEQProof;
using Bytes = std::vector<std::uint8_t>;

// Checks the offsets that ProofLayout computes from three list lengths against the bytes the codec
// really writes. One generated proof is shared by the tests; with_lengths copies it and cuts or
// pads the copy's lists, and the expect helpers then compare each mapped offset with the separate
// encoding of the field that belongs there. The resized proofs are only encoded, never verified,
// so repeated entries do no harm.
const DLEQProof& generated() {
  static const DLEQProof proof = [] {
    std::array<std::uint8_t, 32> x{};
    for (std::size_t i = 0; i < x.size(); ++i)
      x[i] = static_cast<std::uint8_t>(7 * i + 3);
    // generate stops on a secret with any of bits 252 to 255 set; here 7·31 + 3 = 0xDC becomes
    // 0x0C.
    x[31] &= 0x0f;
    return DLEQProof::generate(x);
  }();
  return proof;
}

// Each list is cut, or padded with copies of its first entry. The copy starts with full lists, so
// front() exists even when the new length is 0.
DLEQProof with_lengths(std::size_t ne, std::size_t ns, std::size_t nr) {
  DLEQProof p = generated();
  p.ed_commitments.resize(ne, p.ed_commitments.front());
  p.secp_commitments.resize(ns, p.secp_commitments.front());
  p.ring_signatures.resize(nr, p.ring_signatures.front());
  return p;
}

template <class T>
void expect_at(std::span<const std::uint8_t> bytes, std::size_t offset,
               const T& field, const char* what) {
  const Bytes expected = consensus::serialize(field);
  // Keeps the comparison below from reading past the end. A failed ASSERT leaves only this helper,
  // and the caller goes on.
  ASSERT_LE(offset + expected.size(), bytes.size()) << what;
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(),
                         bytes.subspan(offset).begin()))
      << what << " at " << offset;
}

void expect_count(std::span<const std::uint8_t> bytes, std::size_t offset,
                  std::size_t n, const char* what) {
  ASSERT_LE(offset + ProofLayout::kCount, bytes.size()) << what;
  // Counts are two bytes, low byte first: 300 is stored as 2C 01, and 0x2C + 1·256 = 300.
  EXPECT_EQ(bytes[offset] | std::size_t{bytes[offset + 1]} << 8, n)
      << what << " at " << offset;
}

TEST(ProofLayout, EverySectionStartsWhereTheMapSays) {
  // The length 300 needs the count's second byte, and the zeros let one section begin right after
  // the count before it.
  for (const auto [ne, ns, nr] : std::vector<std::array<std::size_t, 3>>{
           {252, 252, 252}, {3, 2, 1}, {0, 5, 0}, {1, 0, 300}, {0, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << ne << "/" << ns << "/" << nr);
    const DLEQProof p = with_lengths(ne, ns, nr);
    // For 3/2/1 the secp count is at 2 + 3·32 = 98, the ring count at 98 + 2 + 2·33 = 166 and
    // pok_0 at 166 + 2 + 192 = 360.
    const ProofLayout map{ne, ns, nr};
    const Bytes bytes = consensus::as_canonical_bytes(p);
    ASSERT_EQ(bytes.size(), map.size());
    expect_count(bytes, map.ed_count(), ne, "ed count");
    expect_count(bytes, map.secp_count(), ns, "secp count");
    expect_count(bytes, map.ring_count(), nr, "ring count");
    for (std::size_t i = 0; i < ne; ++i)
      expect_at(bytes, map.ed_entry(i), p.ed_commitments[i], "ed commitment");
    for (std::size_t i = 0; i < ns; ++i)
      expect_at(bytes, map.secp_entry(i), p.secp_commitments[i],
                "secp commitment");
    for (std::size_t i = 0; i < nr; ++i)
      expect_at(bytes, map.ring_entry(i), p.ring_signatures[i],
                "ring signature");
    expect_at(bytes, map.pok_0(), p.pok_0, "pok_0");
    expect_at(bytes, map.pok_1(), p.pok_1, "pok_1");
  }
}

TEST(ProofLayout, PieceSizesAreTheCodecs) {
  const DLEQProof& p = generated();
  EXPECT_EQ(consensus::serialize(p.ed_commitments[0]).size(),
            ProofLayout::kEd25519Point);
  EXPECT_EQ(consensus::serialize(p.secp_commitments[0]).size(),
            ProofLayout::kSecp256k1Point);
  EXPECT_EQ(consensus::serialize(p.ring_signatures[0]).size(),
            ProofLayout::kRingSignature);
  EXPECT_EQ(consensus::serialize(p.pok_0).size(), ProofLayout::kPok0);
  EXPECT_EQ(consensus::serialize(p.pok_1).size(), ProofLayout::kPok1);
  EXPECT_EQ(consensus::serialize(p.ring_signatures[0].ed_challenge_0).size(),
            ProofLayout::kScalar);
  EXPECT_EQ(consensus::serialize(p.ring_signatures[0].secp_challenge_0).size(),
            ProofLayout::kScalar);
}

}  // namespace
