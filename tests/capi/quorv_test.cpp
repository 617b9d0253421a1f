// The C interface (include/quorv.h): argument checks, the secret's range, the
// check's error codes and texts, allocation failures, and calls from several
// threads at once.
#include "quorv.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "capi/alloc_failure.h"
#include "util/hex.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Secret = std::array<std::uint8_t, QUORV_SECRET_SIZE>;

// Offsets in a 252-bit proof.
constexpr std::size_t kSecpCountOffset = 2 + 252 * 32;
constexpr std::size_t kRingsOffset = kSecpCountOffset + 2 + 252 * 33 + 2;
constexpr std::size_t kPok0Offset = kRingsOffset + 252 * 192;

std::string hex(const std::uint8_t* p, std::size_t n) {
  return util::to_hex(std::span(p, n));
}

// A record filled with a pattern, to see that an error leaves it alone.
quorv_public_keys poisoned_keys() {
  quorv_public_keys k;
  std::memset(&k, 0xa5, sizeof k);
  return k;
}
bool is_poisoned(const quorv_public_keys& k) {
  const quorv_public_keys p = poisoned_keys();
  return std::memcmp(&k, &p, sizeof k) == 0;
}

Secret secret_of(std::uint8_t low, std::uint8_t top) {
  Secret x{};
  x[0] = low;
  x[31] = top;
  return x;
}

Bytes prove(const Secret& x, quorv_public_keys* keys = nullptr) {
  Bytes proof(QUORV_PROOF_SIZE);
  EXPECT_EQ(quorv_prove(proof.data(), proof.size(), keys, x.data()), QUORV_OK);
  return proof;
}

struct Checked {
  quorv_status status;
  std::string text;
  quorv_public_keys keys;
};

Checked check(const Bytes& proof) {
  Checked c{QUORV_OK, "", poisoned_keys()};
  std::array<char, QUORV_ERROR_TEXT_SIZE> text;
  text.fill('x');
  c.status = quorv_check(proof.data(), proof.size(), &c.keys, text.data(),
                         text.size());
  c.text = text.data();
  return c;
}

// One proof for the suites below: generation is the slow step.
const Bytes& shared_proof() {
  static const Bytes proof = prove(secret_of(0x35, 0x0c));
  return proof;
}

TEST(CapiTest, ArgumentErrorsWriteNothing) {
  const Secret x = secret_of(7, 0);
  Bytes out(QUORV_PROOF_SIZE + 1, 0x5a);
  quorv_public_keys keys = poisoned_keys();
  std::array<char, 8> text;
  text.fill('x');

  EXPECT_EQ(quorv_prove(nullptr, QUORV_PROOF_SIZE, &keys, x.data()),
            QUORV_ERR_NULL_ARGUMENT);
  EXPECT_EQ(quorv_prove(out.data(), out.size(), &keys, nullptr),
            QUORV_ERR_NULL_ARGUMENT);
  EXPECT_EQ(quorv_prove(out.data(), QUORV_PROOF_SIZE - 1, &keys, x.data()),
            QUORV_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(quorv_prove(out.data(), 0, &keys, x.data()),
            QUORV_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(quorv_public_keys_from_secret(nullptr, x.data()),
            QUORV_ERR_NULL_ARGUMENT);
  EXPECT_EQ(quorv_public_keys_from_secret(&keys, nullptr),
            QUORV_ERR_NULL_ARGUMENT);
  EXPECT_EQ(quorv_check(nullptr, 1, &keys, text.data(), text.size()),
            QUORV_ERR_NULL_ARGUMENT);
  // A text size without a text buffer.
  EXPECT_EQ(quorv_check(shared_proof().data(), shared_proof().size(), &keys,
                        nullptr, 1),
            QUORV_ERR_NULL_ARGUMENT);
  EXPECT_EQ(out, Bytes(QUORV_PROOF_SIZE + 1, 0x5a));
  EXPECT_TRUE(is_poisoned(keys));
  EXPECT_EQ(std::string(text.data(), text.size()), "xxxxxxxx");
}

TEST(CapiTest, SecretMustBeNonZeroAndBelow2To252) {
  struct Case {
    const char* name;
    Secret x;
    quorv_status expected;
  };
  Secret all_ones;
  all_ones.fill(0xff);
  Secret max = all_ones;
  max[31] = 0x0f;  // 2^252 - 1
  const std::vector<Case> cases = {
      {"zero", Secret{}, QUORV_ERR_INVALID_SECRET},
      {"2^252", secret_of(0, 0x10), QUORV_ERR_INVALID_SECRET},
      {"2^255 + 1", secret_of(1, 0x80), QUORV_ERR_INVALID_SECRET},
      {"2^256 - 1", all_ones, QUORV_ERR_INVALID_SECRET},
      {"1", secret_of(1, 0), QUORV_OK},
      {"2^251", secret_of(0, 0x08), QUORV_OK},
      {"2^252 - 1", max, QUORV_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quorv_public_keys keys = poisoned_keys();
    EXPECT_EQ(quorv_public_keys_from_secret(&keys, c.x.data()), c.expected);
    EXPECT_EQ(is_poisoned(keys), c.expected != QUORV_OK);
    Bytes out(QUORV_PROOF_SIZE, 0x5a);
    quorv_public_keys proof_keys = poisoned_keys();
    ASSERT_EQ(quorv_prove(out.data(), out.size(), &proof_keys, c.x.data()),
              c.expected);
    if (c.expected != QUORV_OK) {
      EXPECT_EQ(out, Bytes(QUORV_PROOF_SIZE, 0x5a));
      EXPECT_TRUE(is_poisoned(proof_keys));
      continue;
    }
    // The edges of the range prove, and check against the secret's keys.
    const Checked checked = check(out);
    ASSERT_EQ(checked.status, QUORV_OK) << checked.text;
    EXPECT_EQ(checked.text, "");
    EXPECT_EQ(std::memcmp(&checked.keys, &keys, sizeof keys), 0);
    EXPECT_EQ(std::memcmp(&proof_keys, &keys, sizeof keys), 0);
  }
}

TEST(CapiTest, KeysOfOneAreTheBasePoints) {
  quorv_public_keys k;
  ASSERT_EQ(quorv_public_keys_from_secret(&k, secret_of(1, 0).data()),
            QUORV_OK);
  // B of RFC 8032 and G of SEC 2.
  EXPECT_EQ(hex(k.ed25519, 32),
            "5866666666666666666666666666666666666666666666666666666666666666");
  EXPECT_EQ(
      hex(k.secp256k1, 33),
      "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
  EXPECT_EQ(hex(k.secp256k1_x, 32),
            "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
  EXPECT_EQ(hex(k.secp256k1_y, 32),
            "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8");
}

TEST(CapiTest, ProofsAreRandomisedAndEachChecks) {
  const Secret x = secret_of(0x35, 0x0c);
  quorv_public_keys keys;
  const Bytes again = prove(x, &keys);
  EXPECT_NE(again, shared_proof());
  for (const Bytes* proof : {&shared_proof(), &again}) {
    const Checked c = check(*proof);
    ASSERT_EQ(c.status, QUORV_OK) << c.text;
    EXPECT_EQ(std::memcmp(&c.keys, &keys, sizeof keys), 0);
  }
  // A larger buffer: the proof fills its start, the rest stays.
  Bytes big(QUORV_PROOF_SIZE + 3, 0x5a);
  ASSERT_EQ(quorv_prove(big.data(), big.size(), nullptr, x.data()), QUORV_OK);
  EXPECT_EQ(Bytes(big.end() - 3, big.end()), Bytes(3, 0x5a));
  EXPECT_EQ(check(Bytes(big.begin(), big.end() - 3)).status, QUORV_OK);
}

TEST(CapiTest, CheckReportsEachErrorWithTheCheckersText) {
  const Bytes& proof = shared_proof();
  auto flipped = [&](std::size_t offset) {
    Bytes b = proof;
    b[offset] ^= 1;
    return b;
  };
  Bytes bad_secp_point = proof;
  bad_secp_point[kSecpCountOffset + 2] = 0x05;  // no such prefix
  Bytes no_ed_list = {0, 0};                    // the other parts intact
  no_ed_list.insert(no_ed_list.end(), proof.begin() + kSecpCountOffset,
                    proof.end());
  Bytes empty_lists(6, 0);
  empty_lists.insert(empty_lists.end(), proof.begin() + kPok0Offset,
                     proof.end());
  Bytes trailing = proof;
  trailing.push_back(0);

  const std::string short_read =
      "Io(Error { kind: UnexpectedEof, message: \"failed to fill whole "
      "buffer\" })";
  struct Case {
    const char* name;
    Bytes bytes;
    quorv_status status;
    std::string text;  // a prefix for the invalid element
  };
  const std::vector<Case> cases = {
      {"empty", {}, QUORV_ERR_DECODE_TRUNCATED, short_read},
      {"cut by one byte", Bytes(proof.begin(), proof.end() - 1),
       QUORV_ERR_DECODE_TRUNCATED, short_read},
      {"one byte more", trailing, QUORV_ERR_DECODE_TRAILING,
       "ParseFailed(\"data not consumed entirely when explicitly "
       "deserializing\")"},
      {"bad secp256k1 point", bad_secp_point, QUORV_ERR_DECODE_INVALID,
       "Other(InvalidEncoding(\""},
      {"three empty lists", empty_lists, QUORV_ERR_SECP256K1_KEY_AT_INFINITY,
       "None"},
      {"no Ed25519 commitments", no_ed_list,
       QUORV_ERR_INVALID_PEDERSEN_COMMITMENT, "InvalidPedersenCommitment"},
      {"ring scalar changed", flipped(kRingsOffset + 64),
       QUORV_ERR_INVALID_RING_SIGNATURE, "InvalidRingSignature"},
      {"pok_0 scalar changed", flipped(kPok0Offset + 32),
       QUORV_ERR_INVALID_PROOF_OF_KNOWLEDGE, "InvalidProofOfKnowledge"},
      {"pok_1 s changed", flipped(proof.size() - 1),
       QUORV_ERR_INVALID_PROOF_OF_KNOWLEDGE, "InvalidProofOfKnowledge"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Checked r = check(c.bytes);
    EXPECT_EQ(r.status, c.status) << quorv_status_name(r.status);
    EXPECT_EQ(r.text.substr(0, c.text.size()), c.text);
    if (c.status != QUORV_ERR_DECODE_INVALID) {
      EXPECT_EQ(r.text, c.text);
    }
    EXPECT_TRUE(is_poisoned(r.keys));
  }
}

TEST(CapiTest, ErrorTextIsCutShortAndAlwaysTerminated) {
  Bytes bytes = shared_proof();
  bytes[kPok0Offset + 32] ^= 1;
  for (std::size_t size :
       {std::size_t{1}, std::size_t{5}, std::size_t{23}, std::size_t{24}}) {
    SCOPED_TRACE(size);
    std::vector<char> text(size + 1, 'x');
    EXPECT_EQ(
        quorv_check(bytes.data(), bytes.size(), nullptr, text.data(), size),
        QUORV_ERR_INVALID_PROOF_OF_KNOWLEDGE);
    EXPECT_EQ(std::string(text.data()),
              std::string("InvalidProofOfKnowledge").substr(0, size - 1));
    EXPECT_EQ(text[size], 'x');  // nothing past the given size
  }
  // No text at all, and no keys: only the status.
  EXPECT_EQ(quorv_check(bytes.data(), bytes.size(), nullptr, nullptr, 0),
            QUORV_ERR_INVALID_PROOF_OF_KNOWLEDGE);
}

// The allocations of a call fail one at a time (each of them, or 40 spread
// over them from the first to the last when there are more): every one is
// QUORV_ERR_NO_MEMORY with the outputs untouched, never a stop or a leak
// (ASan); the same call then succeeds.
TEST(CapiTest, EveryFailedAllocationIsNoMemory) {
  const Bytes& proof = shared_proof();
  Bytes bad = proof;
  bad.back() ^= 1;
  const Secret x = secret_of(0x35, 0x0c);
  std::array<char, QUORV_ERROR_TEXT_SIZE> text;
  Bytes out(QUORV_PROOF_SIZE);
  struct Entry {
    const char* name;
    quorv_status success;
    std::function<quorv_status(quorv_public_keys&)> call;
  };
  const std::vector<Entry> entries = {
      {"check", QUORV_OK,
       [&](quorv_public_keys& k) {
         return quorv_check(proof.data(), proof.size(), &k, nullptr, 0);
       }},
      {"check with error text", QUORV_ERR_INVALID_PROOF_OF_KNOWLEDGE,
       [&](quorv_public_keys& k) {
         return quorv_check(bad.data(), bad.size(), &k, text.data(),
                            text.size());
       }},
      {"prove", QUORV_OK,
       [&](quorv_public_keys& k) {
         return quorv_prove(out.data(), out.size(), &k, x.data());
       }},
      {"public keys", QUORV_OK,
       [&](quorv_public_keys& k) {
         return quorv_public_keys_from_secret(&k, x.data());
       }},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.name);
    quorv_public_keys keys;
    // Once first: the tables built on first use are not built again.
    ASSERT_EQ(e.call(keys), e.success);
    const std::size_t before = capi_test::allocations();
    ASSERT_EQ(e.call(keys), e.success);
    const std::size_t total = capi_test::allocations() - before;
    const std::size_t step = total <= 40 ? 1 : (total - 1) / 39;
    for (std::size_t n = 1; n <= total; n += step) {
      keys = poisoned_keys();
      std::fill(out.begin(), out.end(), std::uint8_t{0x5a});
      quorv_status s;
      {
        const capi_test::FailNthAllocation fail(n);
        s = e.call(keys);
      }
      ASSERT_EQ(s, QUORV_ERR_NO_MEMORY)
          << "allocation " << n << " of " << total;
      ASSERT_TRUE(is_poisoned(keys)) << "allocation " << n;
      ASSERT_EQ(out, Bytes(QUORV_PROOF_SIZE, 0x5a)) << "allocation " << n;
      if (n + step > total && n != total) n = total - step;  // the last one too
    }
  }
}

TEST(CapiTest, ThreadsProveAndCheckAtOnce) {
  constexpr std::size_t kThreads = 4;
  std::vector<quorv_status> proved(kThreads), checked(kThreads);
  std::vector<int> same_keys(kThreads, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const Secret x = secret_of(static_cast<std::uint8_t>(t + 1), 0x01);
      Bytes proof(QUORV_PROOF_SIZE);
      quorv_public_keys made, seen, derived;
      proved[t] = quorv_prove(proof.data(), proof.size(), &made, x.data());
      checked[t] = quorv_check(proof.data(), proof.size(), &seen, nullptr, 0);
      same_keys[t] =
          quorv_public_keys_from_secret(&derived, x.data()) == QUORV_OK &&
          std::memcmp(&made, &seen, sizeof made) == 0 &&
          std::memcmp(&derived, &seen, sizeof seen) == 0;
    });
  }
  for (auto& th : threads) th.join();
  for (std::size_t t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(proved[t], QUORV_OK);
    EXPECT_EQ(checked[t], QUORV_OK);
    EXPECT_TRUE(same_keys[t]);
  }
}

TEST(CapiTest, VersionAndStatusNames) {
  EXPECT_STREQ(quorv_version(), QUORV_TEST_PROJECT_VERSION);
  EXPECT_STREQ(quorv_status_name(QUORV_ERR_INVALID_RING_SIGNATURE),
               "QUORV_ERR_INVALID_RING_SIGNATURE");
  EXPECT_STREQ(quorv_status_name(QUORV_OK), "QUORV_OK");
  EXPECT_STREQ(quorv_status_name(-1), "QUORV_UNKNOWN_STATUS");
  EXPECT_STREQ(quorv_status_name(5), "QUORV_UNKNOWN_STATUS");
}

}  // namespace
