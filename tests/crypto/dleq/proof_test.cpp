// SPDX-License-Identifier: MIT
#include "crypto/dleq/proof.h"

#include <gtest/gtest.h>
#include <secp256k1.h>
#include <sodium.h>

#include <memory>
#include <random>

#include "crypto/dleq/generators.h"
#include "crypto/dleq/pedersen.h"
#include "crypto/dleq/proof_codec.h"
#include "support/vectors.h"

namespace {

using namespace crypto;
using dleq::DLEQProof;
using Bytes = std::vector<std::uint8_t>;
using Secret = std::array<std::uint8_t, 32>;
using K = Error::Kind;

// Takes whole proofs through generation, encoding, decoding and verification, and checks which
// error each kind of damage gives. Public keys are compared with those of libsodium and
// libsecp256k1, so an error shared by prover and verifier would still show. Most tests start from
// one encoded proof made for the suite, edit a copy of its bytes or of the decoded lists, and then
// decode or verify it. Byte edits rely on the fixed offsets, which hold only for lists of 252
// entries.
constexpr std::size_t kProofSize = 64898;
// Each list follows a two-byte count: 2 + 252·32 = 8066, then 8066 + 2 + 252·33 = 16384.
constexpr std::size_t kSecpListAt = 8066, kRingListAt = 16384;
// 16384 + 2 + 252·192 = 64770. Both proofs of knowledge take 64 bytes, which gives 64834 and the
// total of 64898.
constexpr std::size_t kPok0At = 64770, kPok1At = 64834;

Secret secret_with_bit(std::size_t i) {
  Secret x{};
  x[i / 8] = static_cast<std::uint8_t>(1u << (i % 8));
  return x;
}

Secret random_secret() {
  Secret x{};
  randombytes_buf(x.data(), x.size());
  // Clears bits 252 to 255, which generate refuses.
  x[31] &= 0x0f;
  return x;
}

// x·B and x·G computed by libsodium and libsecp256k1, not by our code.
std::string oracle_ed_key(const Secret& x) {
  std::array<std::uint8_t, 32> out{};
  // The noclamp form is needed: clamping would change bits of x and give the key of another
  // scalar.
  EXPECT_EQ(crypto_scalarmult_ed25519_base_noclamp(out.data(), x.data()), 0);
  return test_support::to_hex(out);
}
std::string oracle_secp_key(const Secret& x) {
  Secret be;
  // libsecp256k1 reads secret keys big-endian, while x is little-endian.
  std::reverse_copy(x.begin(), x.end(), be.begin());
  auto* ctx = secp256k1_context_create(SECP256K1_CONTEXT_SIGN);
  secp256k1_pubkey pk;
  EXPECT_EQ(secp256k1_ec_pubkey_create(ctx, &pk, be.data()), 1);
  std::array<std::uint8_t, 33> out{};
  // len goes in as the room available and comes back as the number of bytes written.
  std::size_t len = out.size();
  secp256k1_ec_pubkey_serialize(ctx, out.data(), &len, &pk,
                                SECP256K1_EC_COMPRESSED);
  secp256k1_context_destroy(ctx);
  return test_support::to_hex(out);
}

struct Keys {
  ed25519::Point ed;
  secp256k1::Point secp;
};

// The keys as the checker derives them: the sums of the commitment lists.
Keys sums_of(const DLEQProof& p) {
  ed25519::Point ed = ed25519::Point::identity();
  for (const auto& c : p.ed_commitments) ed = ed + c;
  secp256k1::MaybePoint secp;
  for (const auto& c : p.secp_commitments) secp = secp + c;
  // The sum must not be at infinity, since the optional is dereferenced unchecked. The test with
  // cancelling commitments therefore uses commitment_sums() instead.
  return {ed, *secp.point()};
}

util::Result<DLEQProof, consensus::Error> decode(const Bytes& b) {
  return consensus::from_canonical_bytes<DLEQProof>(b);
}

std::string outcome(const util::Result<void, Error>& r) {
  return r ? "ok" : debug(r.error());
}

// The kind verify reports for the bytes (which must decode), or "ok"; the
// checker's way, with the proof's own commitment sums, must say the same.
std::string verdict(const Bytes& bytes) {
  auto p = decode(bytes);
  // ASSERT cannot be used in a function that returns a value, so the failure is recorded here and
  // the next line leaves before p is dereferenced.
  EXPECT_TRUE(p.has_value());
  if (!p) return "does not decode";
  auto keys = sums_of(*p);
  const std::string with_keys = outcome(p->verify(keys.ed, keys.secp));
  EXPECT_EQ(outcome(p->verify(p->commitment_sums())), with_keys);
  return with_keys;
}

// Holds one random secret and its encoded proof for all tests of the suite, so that generation
// runs once. Tests must edit copies, as a change to bytes_ would reach the tests that run later.
class ProofTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    secret_ = random_secret();
    bytes_ = consensus::as_canonical_bytes(DLEQProof::generate(secret_));
  }
  static Secret secret_;
  static Bytes bytes_;
};
Secret ProofTest::secret_;
Bytes ProofTest::bytes_;

TEST(ProofGeneration, ProofsForEdgeSecretsHaveTheLayoutAndVerify) {
  for (const Secret& x : {secret_with_bit(0), secret_with_bit(251)}) {
    const DLEQProof p = DLEQProof::generate(x);
    EXPECT_EQ(p.ed_commitments.size(), 252u);
    EXPECT_EQ(p.secp_commitments.size(), 252u);
    EXPECT_EQ(p.ring_signatures.size(), 252u);
    const Bytes b = consensus::as_canonical_bytes(p);
    ASSERT_EQ(b.size(), kProofSize);
    for (std::size_t at : {std::size_t{0}, kSecpListAt, kRingListAt}) {
      // 252 is stored low byte first, as FC 00.
      EXPECT_EQ(b[at], 0xFC) << at;
      EXPECT_EQ(b[at + 1], 0x00) << at;
    }
    const Keys keys = sums_of(p);
    EXPECT_EQ(test_support::to_hex(keys.ed.compress()), oracle_ed_key(x));
    EXPECT_EQ(test_support::to_hex(keys.secp.serialize_compressed()),
              oracle_secp_key(x));
    EXPECT_TRUE(p.verify(keys.ed, keys.secp).has_value());
  }
}

TEST_F(ProofTest, RandomSecretProofVerifiesUnderItsKeysAndReencodesExactly) {
  ASSERT_EQ(bytes_.size(), kProofSize);
  auto p = decode(bytes_);
  ASSERT_TRUE(p.has_value());
  const Keys keys = sums_of(*p);
  EXPECT_EQ(test_support::to_hex(keys.ed.compress()), oracle_ed_key(secret_));
  EXPECT_EQ(test_support::to_hex(keys.secp.serialize_compressed()),
            oracle_secp_key(secret_));
  EXPECT_TRUE(p->verify(keys.ed, keys.secp).has_value());
  EXPECT_EQ(consensus::as_canonical_bytes(*p), bytes_);

  // pok_0: s·B = R + c·(x·B); pok_1's s is in the lower half.
  const auto& [R, s] = p->pok_0;
  EXPECT_FALSE(R.is_identity());
  EXPECT_FALSE(s.is_zero());
  // s is big-endian and starts 32 bytes into pok_1. Half the group order begins with 7F, so an s
  // in the lower half has a first byte below 0x80.
  EXPECT_LT(bytes_[kPok1At + 32], 0x80);
}

TEST_F(ProofTest, OtherKeysFailTheCommitmentSums) {
  auto p = *decode(bytes_);
  const Keys keys = sums_of(p);
  auto wrong_ed = p.verify(keys.ed + ed25519::Point::base(), keys.secp);
  ASSERT_FALSE(wrong_ed.has_value());
  EXPECT_EQ(wrong_ed.error().kind(), K::InvalidPedersenCommitment);
  // A torsion difference is a different group element as well.
  auto torsion = *ed25519::Point::decompress_vartime(std::span<
                                                     const std::uint8_t, 32>(
      test_support::from_hex(
          "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f")
          .data(),
      32));
  // Adding a point of order 2 must be noticed, so the key has to match exactly and not just up to
  // the cofactor.
  EXPECT_EQ(p.verify(keys.ed + torsion, keys.secp).error().kind(),
            K::InvalidPedersenCommitment);
  EXPECT_EQ(p.verify(keys.ed, secp256k1::Point::generator()).error().kind(),
            K::InvalidPedersenCommitment);
}

// Every edit leaves bytes that still decode, so the error comes from verify and not from the
// codec. The last case breaks a ring and pok_0 together and expects the ring's error, which fixes
// the order of the checks.
TEST_F(ProofTest, EachFaultIsReportedAsTheKindOfTheFirstFailingCheck) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> edit;
    const char* expected;
  };
  // A ring is six fields of 32 bytes: ring 3, field 0 is at 16384 + 2 + 3·192 = 16962.
  auto ring_at = [](std::size_t i, std::size_t field) {
    return kRingListAt + 2 + 192 * i + 32 * field;
  };
  const Case cases[] = {
      {"ed scalar of a ring", [&](Bytes& b) { b[ring_at(3, 0)] ^= 1; },
       "InvalidRingSignature"},
      {"secp scalar of a ring", [&](Bytes& b) { b[ring_at(200, 3) + 31] ^= 1; },
       "InvalidRingSignature"},
      {"two rings swapped",
       [&](Bytes& b) {
         // Both rings stay well formed; they fail because each now stands beside the commitments
         // of the other bit.
         std::swap_ranges(b.begin() + static_cast<long>(ring_at(0, 0)),
                          b.begin() + static_cast<long>(ring_at(1, 0)),
                          b.begin() + static_cast<long>(ring_at(1, 0)));
       },
       "InvalidRingSignature"},
      {"pok_0 scalar", [&](Bytes& b) { b[kPok0At + 32] ^= 1; },
       "InvalidProofOfKnowledge"},
      {"pok_0 point replaced by B",
       [&](Bytes& b) {
         // B is a valid encoding, so the proof still decodes and it is the equation of pok_0 that
         // fails.
         auto B = ed25519::Point::base().compress();
         std::copy(B.begin(), B.end(), b.begin() + kPok0At);
       },
       "InvalidProofOfKnowledge"},
      {"pok_1 s", [&](Bytes& b) { b[kPok1At + 63] ^= 1; },
       "InvalidProofOfKnowledge"},
      {"pok_1 r", [&](Bytes& b) { b[kPok1At + 31] ^= 1; },
       "InvalidProofOfKnowledge"},
      {"bad ring and bad pok_0",
       [&](Bytes& b) {
         b[ring_at(251, 4)] ^= 1;
         b[kPok0At + 32] ^= 1;
       },
       "InvalidRingSignature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = bytes_;
    c.edit(b);
    EXPECT_EQ(verdict(b), c.expected);
  }
}

TEST_F(ProofTest, HighSInPok1StillVerifies) {
  auto p = *decode(bytes_);
  // The negative of a nonzero scalar is nonzero, so the optional holds a value. Verification
  // accepts n - s as well as s, although generation gives the lower one.
  p.pok_1.s = *secp256k1::NonZeroScalar::from(-p.pok_1.s.scalar());
  const Keys keys = sums_of(p);
  EXPECT_TRUE(p.verify(keys.ed, keys.secp).has_value());
  // The encoder writes s as it stands and does not bring it back to the lower half.
  EXPECT_GE(consensus::as_canonical_bytes(p)[kPok1At + 32], 0x80);
}

TEST_F(ProofTest, ReorderedBitsStillSumToTheKeysButFailTheRings) {
  auto p = *decode(bytes_);
  // Both curves and the rings are swapped alike, so each ring keeps its own commitments. Addition
  // ignores order and the sums stay the same, but the entries for weights 1 and 2 now stand at
  // each other's index.
  std::swap(p.ed_commitments[0], p.ed_commitments[1]);
  std::swap(p.secp_commitments[0], p.secp_commitments[1]);
  std::swap(p.ring_signatures[0], p.ring_signatures[1]);
  const Keys keys = sums_of(p);
  EXPECT_EQ(p.verify(keys.ed, keys.secp).error().kind(),
            K::InvalidRingSignature);
}

TEST_F(ProofTest, ListsOfOtherSizesAreRefusedBeforeAnyArithmetic) {
  const auto original = *decode(bytes_);
  const Keys keys = sums_of(original);
  auto shorter_ed = original;
  shorter_ed.ed_commitments.pop_back();
  auto shorter_secp = original;
  shorter_secp.secp_commitments.pop_back();
  auto longer_rings = original;
  longer_rings.ring_signatures.push_back(original.ring_signatures[0]);
  auto empty = original;
  empty.ed_commitments.clear();
  empty.secp_commitments.clear();
  empty.ring_signatures.clear();
  for (const DLEQProof* p :
       {&shorter_ed, &shorter_secp, &longer_rings, &empty}) {
    auto r = p->verify(keys.ed, keys.secp);
    ASSERT_FALSE(r.has_value());
    // Which size error is given is left open; it only must not be the one for the proofs of
    // knowledge, which are checked later.
    EXPECT_NE(r.error().kind(), K::InvalidProofOfKnowledge);
  }
}

TEST_F(ProofTest, VerifyWithTheProofsOwnSumsChecksWhatVerifyWithKeysChecks) {
  const auto original = *decode(bytes_);
  const Keys keys = sums_of(original);
  const dleq::CommitmentSums sums = original.commitment_sums();
  EXPECT_TRUE(sums.ed() == keys.ed);
  EXPECT_TRUE(sums.secp() == secp256k1::MaybePoint(keys.secp));
  EXPECT_EQ(outcome(original.verify(sums)), "ok");

  // Sizes are still checked first, with the kinds verify gives them.
  auto shorter_ed = original;
  shorter_ed.ed_commitments.pop_back();
  auto longer_rings = original;
  longer_rings.ring_signatures.push_back(original.ring_signatures[0]);
  for (const DLEQProof* p : {&shorter_ed, &longer_rings}) {
    // The keys come from the intact proof, so they do not match the sums of shorter_ed. Both calls
    // can agree on it only if the sizes are looked at before the keys.
    const Keys k = sums_of(original);
    EXPECT_EQ(outcome(p->verify(p->commitment_sums())),
              outcome(p->verify(k.ed, k.secp)));
  }

  // A secp256k1 sum at infinity is no key: 252 commitments whose last one
  // cancels the others.
  auto cancelling = original;
  secp256k1::MaybePoint rest;
  for (std::size_t i = 0; i + 1 < 252; ++i)
    rest = rest + cancelling.secp_commitments[i];
  // The last commitment becomes the negative of the sum of entries 0 to 250, so the whole list
  // adds up to infinity.
  cancelling.secp_commitments[251] = *(secp256k1::MaybePoint() - rest).point();
  const dleq::CommitmentSums at_infinity = cancelling.commitment_sums();
  ASSERT_FALSE(at_infinity.secp().point().has_value());
  EXPECT_EQ(outcome(cancelling.verify(at_infinity)),
            "InvalidPedersenCommitment");
}

TEST(ProofDeathTest, SumsOfAnotherProofStop) {
  const DLEQProof p = DLEQProof::generate(secret_with_bit(7));
  // q equals p in every value, yet its sums are refused for p: they are tied to the proof object
  // they were computed from, not to its contents.
  const DLEQProof q = p;
  EXPECT_DEATH(static_cast<void>(p.verify(q.commitment_sums())),
               "commitment sums of another proof");
}

TEST_F(ProofTest, DecodingIsLenientOnScalarsAndReencodesCanonically) {
  Bytes b = bytes_;
  // The top ring's first Ed25519 scalar as 32 bytes FF: it decodes reduced
  // mod l, fails the ring check, and encodes back to the reduced value.
  std::fill_n(b.begin() + kRingListAt + 2, 32, 0xFF);
  auto p = decode(b);
  ASSERT_TRUE(p.has_value());
  Bytes again = consensus::as_canonical_bytes(*p);
  EXPECT_NE(again, b);
  // The 32 bytes FF are 2^256 - 1, and 15·l fits in that but 16·l does not. What is left is 2^256
  // - 1 - 15·l, whose top byte is 0F.
  EXPECT_EQ(test_support::to_hex(std::span(again).subspan(kRingListAt + 2, 32)),
            "1c95988d7431ecd670cf7d73f45befc6feffffffffffffffffffffffffffff0f");
  EXPECT_EQ(verdict(b), "InvalidRingSignature");
}

TEST_F(ProofTest, TruncationAndTrailingBytesAreDecodeErrors) {
  const std::string eof =
      "Io(Error { kind: UnexpectedEof, message: \"failed to fill whole "
      "buffer\" })";
  // Every field boundary, one byte into each field, and random cuts.
  std::vector<std::size_t> cuts = {0,
                                   1,
                                   2,
                                   3,
                                   34,
                                   kSecpListAt,
                                   kSecpListAt + 1,
                                   kSecpListAt + 2,
                                   kSecpListAt + 35,
                                   kRingListAt,
                                   kRingListAt + 2,
                                   kRingListAt + 2 + 32,
                                   kRingListAt + 2 + 192,
                                   kPok0At,
                                   kPok0At + 32,
                                   kPok1At,
                                   kPok1At + 32,
                                   kPok1At + 1,
                                   kProofSize - 1};
  // The seed comes from the test support code, and the modulo below keeps each cut under
  // kProofSize, so the result is a strict prefix.
  std::mt19937_64 rng(test_support::test_seed());
  for (int i = 0; i < 20; ++i)
    cuts.push_back(static_cast<std::size_t>(rng() % kProofSize));
  for (std::size_t cut : cuts) {
    SCOPED_TRACE(cut);
    auto r =
        decode(Bytes(bytes_.begin(), bytes_.begin() + static_cast<long>(cut)));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(debug(r.error()), eof);
  }
  Bytes longer = bytes_;
  // One extra byte after a complete proof is its own error, distinct from running out of input.
  longer.push_back(0);
  auto r = decode(longer);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(debug(r.error()),
            "ParseFailed(\"data not consumed entirely when explicitly "
            "deserializing\")");
}

TEST_F(ProofTest, InvalidElementsAreRejectedWhereTheyStand) {
  // An Ed25519 encoding that is not a point: y = 2 has no x.
  Bytes not_ed_point(32, 0);
  not_ed_point[0] = 2;
  // Makes sure the encoding really is refused, as two of the cases below depend on it.
  ASSERT_FALSE(ed25519::Point::decompress_vartime(
      std::span<const std::uint8_t, 32>(not_ed_point.data(), 32)));
  // The order n in big-endian, the smallest value that is not a reduced secp256k1 scalar. Unlike
  // the Ed25519 scalars, which are reduced, it must be refused.
  const Bytes n_be = test_support::from_hex(
      "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
  struct Case {
    const char* name;
    std::size_t at;
    Bytes replacement;
  };
  // Replacements may be shorter than the field: the prefix cases change one byte, such as the one
  // at 8066 + 2 + 4·33 = 8200, where a compressed point has 02 or 03.
  const Case cases[] = {
      {"ed commitment", 2 + 32 * 7, not_ed_point},
      {"secp commitment prefix 04", kSecpListAt + 2 + 33 * 4, {0x04}},
      {"secp commitment prefix 00", kSecpListAt + 2, {0x00}},
      {"ring secp scalar equal to n", kRingListAt + 2 + 32, n_be},
      {"pok_0 point", kPok0At, not_ed_point},
      {"pok_1 r equal to n", kPok1At, n_be},
      {"pok_1 s zero", kPok1At + 32, Bytes(32, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = bytes_;
    std::copy(c.replacement.begin(), c.replacement.end(),
              b.begin() + static_cast<long>(c.at));
    auto r = decode(b);
    ASSERT_FALSE(r.has_value());
    // rfind with position 0 only matches at the start, so this says the error is neither of the
    // two that truncated or trailing input gives.
    EXPECT_EQ(debug(r.error()).rfind("Io(", 0), std::string::npos);
    EXPECT_EQ(debug(r.error()).rfind("ParseFailed(", 0), std::string::npos);
  }
}

TEST_F(ProofTest, ThreeEmptyListsDecodeAndAreRefused) {
  // Three counts of zero, followed directly by the two proofs of knowledge: 6 + 64 + 64 = 134
  // bytes.
  Bytes b = {0, 0, 0, 0, 0, 0};
  b.insert(b.end(), bytes_.begin() + kPok0At, bytes_.end());
  ASSERT_EQ(b.size(), 134u);
  auto p = decode(b);
  ASSERT_TRUE(p.has_value());
  EXPECT_TRUE(p->ed_commitments.empty());
  // Decoding accepts any list lengths, so it is verify that has to turn the empty proof down.
  EXPECT_FALSE(
      p->verify(ed25519::Point::identity(), secp256k1::Point::generator())
          .has_value());
}

TEST_F(ProofTest, ListsOfDifferentLengthsDecode) {
  // ne = 252, ns = 251: drop the last secp256k1 commitment and fix the count.
  Bytes b = bytes_;
  // 251 still fits in the low byte of the count, so the high byte stays 0.
  b[kSecpListAt] = 251;
  // The last secp256k1 commitment is the 33 bytes just before the ring list, 16351 to 16383.
  b.erase(b.begin() + static_cast<long>(kRingListAt - 33),
          b.begin() + static_cast<long>(kRingListAt));
  auto p = decode(b);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->secp_commitments.size(), 251u);
  EXPECT_EQ(consensus::as_canonical_bytes(*p), b);
}

TEST(ProofGenerationDeathTest, SecretsOutOfRangeStopBeforeAnyCommitment) {
  EXPECT_EXIT(DLEQProof::generate(Secret{}), testing::ExitedWithCode(101),
              "panicked at 'x is zero'");
  for (int bit = 252; bit < 256; ++bit) {
    // Sets a bit in byte 30 and then the refused one in byte 31: for 252 these are bits 244 and
    // 252, both 0x10 in their bytes.
    Secret x = secret_with_bit(static_cast<std::size_t>(bit) - 8);
    x[31] |= static_cast<std::uint8_t>(1u << (bit - 248));
    // The expected text is a regular expression, so the brackets, dots, bars and other special
    // signs of the message are escaped.
    EXPECT_EXIT(DLEQProof::generate(x), testing::ExitedWithCode(101),
                "panicked at 'assertion failed: x_bits\\[msb_index \\+ "
                "1\\.\\.\\]\\.iter\\(\\)\\.all\\(\\|bit\\| !\\(\\*bit\\)\\)'");
  }
}

}  // namespace
