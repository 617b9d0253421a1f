// SPDX-License-Identifier: MIT
// The C interface against the programs: a proof of proofsmith and a proof of
// quorv_prove for the same secret are accepted by both quorv_check and
// proofcheck with the same keys, and a damaged proof is refused by both with
// the same error.
#include <quorv.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "programs/harness.h"
#include "util/hex.h"

namespace programs_test {
namespace {

// Gives the same proof bytes to quorv_check in this process and to proofcheck in a child, and
// requires the same outcome from both. The accepting test proves the fixture's key a second time
// with quorv_prove and expects one and the same line of keys for either proof. The refusing test
// damages the fixture's proof in eight ways and turns each C verdict into the message that
// proofcheck must stop with.
const std::string kCheck = program_path("proofcheck");

const std::uint8_t* bytes_of(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

// What proofcheck prints for these keys.
std::string keys_line(const quorv_public_keys& k) {
  return util::to_hex(std::span(k.ed25519)) + " " +
         util::to_hex(std::span(k.secp256k1_x)) + " " +
         util::to_hex(std::span(k.secp256k1_y)) + "\n";
}

struct CapiVerdict {
  quorv_status status;
  std::string text;
  quorv_public_keys keys;
};

CapiVerdict capi_check(const std::string& proof) {
  CapiVerdict v{};
  char text[QUORV_ERROR_TEXT_SIZE];
  v.status =
      quorv_check(bytes_of(proof), proof.size(), &v.keys, text, sizeof text);
  // Copies the text out of the local buffer on every status, so the buffer must hold a terminated
  // string after success as well.
  v.text = text;
  return v;
}

// The message proofcheck stops with for the C interface's verdict.
std::string proofcheck_message(const CapiVerdict& v) {
  // For this status proofcheck stops on an empty option, whose message carries no error text, so
  // v.text is left out.
  if (v.status == QUORV_ERR_SECP256K1_KEY_AT_INFINITY)
    return "called `Option::unwrap()` on a `None` value";
  return "called `Result::unwrap()` on an `Err` value: " + v.text;
}

using CapiProgramsTest = GeneratedProofTest;

TEST_F(CapiProgramsTest, BothProofsAcceptedAlikeByBoth) {
  const std::string& key = generated().key;
  const std::string expected = expected_keys_line(key);
  ASSERT_EQ(key.size(), std::size_t{QUORV_SECRET_SIZE});

  quorv_public_keys derived;
  ASSERT_EQ(quorv_public_keys_from_secret(&derived, bytes_of(key)), QUORV_OK);
  EXPECT_EQ(keys_line(derived), expected);

  // Created at full length because quorv_prove writes in place through data(); reserved capacity
  // would not do.
  std::string capi_proof(QUORV_PROOF_SIZE, '\0');
  ASSERT_EQ(quorv_prove(reinterpret_cast<std::uint8_t*>(capi_proof.data()),
                        capi_proof.size(), nullptr, bytes_of(key)),
            QUORV_OK);

  TempDir dir;
  const std::vector<std::pair<std::string, std::string>> proofs = {
      {"proofsmith", generated().proof}, {"quorv_prove", capi_proof}};
  for (const auto& [maker, proof] : proofs) {
    SCOPED_TRACE(maker);
    const CapiVerdict v = capi_check(proof);
    ASSERT_EQ(v.status, QUORV_OK) << v.text;
    EXPECT_EQ(keys_line(v.keys), expected);
    // Compares the whole structs, where the line above compares only their printed form.
    EXPECT_EQ(std::memcmp(&v.keys, &derived, sizeof derived), 0);
    const std::string path = dir.file(maker);
    write_file(path, proof);
    EXPECT_TRUE(ended(run(kCheck, {path}), 0, expected, ""));
  }
}

TEST_F(CapiProgramsTest, DamagedProofsRefusedAlikeByBoth) {
  const std::string& proof = generated().proof;
  // Counts take two bytes, so six zero bytes stand for three empty lists. The ring case changes
  // ring 100 at its byte 64, the start of the third 32-byte scalar.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"cut", proof.substr(0, kPok1Offset)},
      {"one byte more", proof + 'x'},
      {"secp256k1 point prefix",
       [&] {
         // Skips the two count bytes to reach the first point's prefix. Compressed points start
         // with 2 or 3; 4 marks the uncompressed form.
         std::string p = proof;
         p[kSecpCountOffset + 2] = '\x04';
         return p;
       }()},
      {"three empty lists", std::string(6, '\0') + proof.substr(kPok0Offset)},
      {"no ring signatures", proof.substr(0, kRingCountOffset) +
                                 std::string(2, '\0') +
                                 proof.substr(kPok0Offset)},
      {"ring scalar", flip_bit(proof, kRingsOffset + 100 * kRingSize + 64)},
      {"pok_0 point", flip_bit(proof, kPok0Offset)},
      {"pok_1 r", flip_bit(proof, kPok1Offset + 31)},
  };
  TempDir dir;
  std::vector<CapiVerdict> verdicts;
  std::vector<Child> children;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    verdicts.push_back(capi_check(cases[i].second));
    const std::string path = dir.file("case" + std::to_string(i));
    write_file(path, cases[i].second);
    // All children are started before the first is waited for, so they run side by side. The index
    // ties each one to its verdict and its case.
    children.push_back(start(kCheck, {path}));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].first);
    const Result r = children[i].wait();
    EXPECT_NE(verdicts[i].status, QUORV_OK);
    EXPECT_TRUE(fatal_stop(r, proofcheck_message(verdicts[i]),
                           "src/verify:[0-9]+:[0-9]+"));
  }
}

}  // namespace
}  // namespace programs_test
