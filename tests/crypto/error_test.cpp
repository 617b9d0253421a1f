// SPDX-License-Identifier: MIT
#include "crypto/error.h"

#include <gtest/gtest.h>

namespace {

using crypto::Error;
using K = Error::Kind;

// Pins the debug text of crypto::Error in its different shapes. Kinds without a payload print a
// bare name, while the others print their name with the payload's own text in parentheses. The
// last test also follows a heap object into the error, through a move and out at scope end.
TEST(CryptoError, VariantsWithoutPayloadRenderAsTheirNames) {
  const std::pair<K, const char*> cases[] = {
      {K::UnsupportedKey, "UnsupportedKey"},
      {K::MissingKey, "MissingKey"},
      {K::InvalidSignature, "InvalidSignature"},
      {K::InvalidAdaptorKey, "InvalidAdaptorKey"},
      {K::InvalidEncryptedSignature, "InvalidEncryptedSignature"},
      {K::InvalidProof, "InvalidProof"},
      {K::InvalidCommitment, "InvalidCommitment"},
      {K::InvalidPedersenCommitment, "InvalidPedersenCommitment"},
      {K::InvalidRingSignature, "InvalidRingSignature"},
      {K::InvalidProofOfKnowledge, "InvalidProofOfKnowledge"},
  };
  for (const auto& [kind, name] : cases) {
    EXPECT_EQ(debug(Error::of(kind)), name);
    EXPECT_EQ(Error::of(kind).kind(), kind);
  }
}

TEST(CryptoError, Slip10RendersItsNestedError) {
  EXPECT_EQ(debug(Error::slip10(
                crypto::Slip10Error::hardened_not_supported_for_ed25519())),
            "Slip10(HardenedNotSupportedForEd25519)");
  // Each layer wraps the text of the one inside it, so two levels of nesting give two pairs of
  // parentheses.
  EXPECT_EQ(debug(Error::slip10(crypto::Slip10Error::secp256k1(
                crypto::Secp256k1LibraryError::InvalidTweak))),
            "Slip10(Secp256k1(InvalidTweak))");
}

// Counts its destructions, to show the error releases its payload once.
struct Probe : diagnostics::DebugObject {
  explicit Probe(int* deaths) : deaths_(deaths) {}
  ~Probe() override { ++*deaths_; }
  std::string debug() const override { return "Probe"; }
  int* deaths_;
};

TEST(CryptoError, OtherOwnsItsObjectAndReleasesItOnce) {
  int deaths = 0;
  {
    Error e = Error::other(std::make_unique<Probe>(&deaths));
    EXPECT_EQ(debug(e), "Other(Probe)");
    // Both e and moved die at the closing brace, so a moved-from error that still held the pointer
    // would push the count to 2.
    Error moved = std::move(e);
    EXPECT_EQ(debug(moved), "Other(Probe)");
    EXPECT_EQ(deaths, 0);
  }
  EXPECT_EQ(deaths, 1);
}

}  // namespace
