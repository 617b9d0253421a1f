// SPDX-License-Identifier: MIT
// The C interface (include/quorv.h): argument checks, the secret's range and
// its drawing, the key forms, the check's and the verification's error codes
// and texts, allocation failures, sizes and versions, and calls from several
// threads at once.
#include "quorv.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "capi/alloc_failure.h"
#include "support/vectors.h"
#include "util/hex.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Secret = std::array<std::uint8_t, QUORV_SECRET_SIZE>;

// Offsets in a 252-bit proof.
constexpr std::size_t kSecpCountOffset = 2 + 252 * 32;
// The secp256k1 list's two-byte count and 252 points of 33 bytes come first, then the rings' own
// two-byte count: 8066 + 2 + 8316 + 2 = 16386, the first byte of ring 0.
constexpr std::size_t kRingsOffset = kSecpCountOffset + 2 + 252 * 33 + 2;
// A ring takes 192 bytes (six 32-byte fields), so pok_0 starts at 16386 + 48384 = 64770.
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
// Compares the whole record, so a call that wrote just one of the key forms before failing is
// caught as well as one that wrote them all.
bool is_poisoned(const quorv_public_keys& k) {
  const quorv_public_keys p = poisoned_keys();
  return std::memcmp(&k, &p, sizeof k) == 0;
}

// Secrets are little-endian: low is the units byte and top counts multiples of 2^248. A top below
// 0x10 keeps the value under 2^252; secret_of(0, 0x10) is 16 * 2^248 = 2^252 itself.
Secret secret_of(std::uint8_t low, std::uint8_t top) {
  Secret x{};
  x[0] = low;
  x[31] = top;
  return x;
}

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. After a failure the
// test therefore goes on with whatever the buffer holds.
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

// Both outputs start with a pattern: the keys so that callers can tell whether they were written,
// the text so that an empty string must come from quorv_check. The buffer holds no terminator of
// its own, so reading it back as a C string relies on the call to write one.
Checked check(const Bytes& proof) {
  Checked c{QUORV_OK, "", poisoned_keys()};
  std::array<char, QUORV_ERROR_TEXT_SIZE> text;
  text.fill('x');
  c.status = quorv_check(proof.data(), proof.size(), &c.keys, text.data(),
                         text.size());
  c.text = text.data();
  return c;
}

Bytes bytes_of(const std::uint8_t* p, std::size_t n) { return Bytes(p, p + n); }

// The result is the 65-byte form 04, x, y; tests below count on x at offset 1 and y at offset 33.
Bytes uncompressed_of(const quorv_public_keys& k) {
  Bytes out(QUORV_SECP256K1_UNCOMPRESSED_KEY_SIZE);
  EXPECT_EQ(quorv_secp256k1_uncompressed(out.data(), &k), QUORV_OK);
  return out;
}

// p - v for a big-endian field element v (0 < v < p): the other y.
Bytes negate_mod_p(const std::uint8_t* v) {
  Bytes p = test_support::from_hex(
      "fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2f");
  // Schoolbook subtraction from the last, least significant byte to the first. For the y of the
  // base point G, which ends in d4 b8, the first step gives 0x2f - 0xb8 = -137, stored as 0x77
  // with a borrow, and the next 0xfc - 0xd4 - 1 = 0x27, so the result ends in 27 77.
  int borrow = 0;
  for (std::size_t i = 32; i-- > 0;) {
    const int d = p[i] - v[i] - borrow;
    p[i] = static_cast<std::uint8_t>(d & 0xff);
    borrow = d < 0;
  }
  return p;
}

struct Verified {
  quorv_status status;
  std::string text;
};

// The Ed25519 key goes over without a length, so ed must hold 32 bytes. The secp256k1 key's size
// is passed on, and it tells the compressed form from the uncompressed one.
Verified verify(const Bytes& proof, const Bytes& ed, const Bytes& secp) {
  std::array<char, QUORV_ERROR_TEXT_SIZE> text;
  text.fill('x');
  // An argument error leaves the text untouched, so the buffer needs its own terminator for the
  // read below to stop inside it.
  text.back() = '\0';
  const quorv_status s =
      quorv_verify(proof.data(), proof.size(), ed.data(), secp.data(),
                   secp.size(), text.data(), text.size());
  return {s, text.data()};
}

// One proof for the suites below: generation is the slow step.
const Bytes& shared_proof() {
  // Built on first use and then shared by the tests of this process. Tests that need the matching
  // keys derive them again from secret_of(0x35, 0x0c), so a change of secret here has to be made
  // there too.
  static const Bytes proof = prove(secret_of(0x35, 0x0c));
  return proof;
}

// Nearly all the calls share out, keys and text, and these are compared with their patterns once
// at the end. A stray write by any of the calls is thus seen, though the final check does not say
// which call made it.
TEST(CapiTest, ArgumentErrorsWriteNothing) {
  const Secret x = secret_of(7, 0);
  Bytes out(QUORV_PROOF_SIZE + 1, 0x5a);
  quorv_public_keys keys = poisoned_keys();
  std::array<char, 8> text;
  text.fill('x');

  EXPECT_EQ(quorv_prove(nullptr, QUORV_PROOF_SIZE, &keys, x.data()),
            QUORV_ERR_NULL_ARGUMENT);
  // The buffer is large enough here, so the missing secret is the one thing wrong with the call.
  EXPECT_EQ(quorv_prove(out.data(), out.size(), &keys, nullptr),
            QUORV_ERR_NULL_ARGUMENT);
  // The size passed decides, not the room behind the pointer: out really holds one byte more than
  // a proof.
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
  // verify: each NULL, then keys that are no keys, each with a proof that
  // would fail (the argument error comes first, the text stays).
  quorv_public_keys good;
  ASSERT_EQ(quorv_public_keys_from_secret(&good, x.data()), QUORV_OK);
  // Five bytes that cannot be a proof. If the proof were read before the arguments were checked,
  // the calls below would return a decoding error instead of the status they expect.
  const Bytes garbage(5, 0xff);
  const Bytes ed = bytes_of(good.ed25519, 32);
  const Bytes secp = bytes_of(good.secp256k1, 33);
  EXPECT_EQ(quorv_verify(garbage.data(), garbage.size(), nullptr, secp.data(),
                         secp.size(), text.data(), text.size()),
            QUORV_ERR_NULL_ARGUMENT);
  EXPECT_EQ(quorv_verify(garbage.data(), garbage.size(), ed.data(), nullptr, 33,
                         text.data(), text.size()),
            QUORV_ERR_NULL_ARGUMENT);
  EXPECT_EQ(quorv_verify(nullptr, 1, ed.data(), secp.data(), secp.size(),
                         text.data(), text.size()),
            QUORV_ERR_NULL_ARGUMENT);
  EXPECT_EQ(quorv_verify(garbage.data(), garbage.size(), ed.data(), secp.data(),
                         secp.size(), nullptr, 1),
            QUORV_ERR_NULL_ARGUMENT);
  // The key's bytes are good and 33 long; the stated length of 32 alone makes it no key, as the
  // accepted lengths are 33 and 65.
  EXPECT_EQ(quorv_verify(garbage.data(), garbage.size(), ed.data(), secp.data(),
                         32, text.data(), text.size()),
            QUORV_ERR_INVALID_KEY);
  Bytes bad_ed = ed;
  bad_ed[0] = 2;  // y = 2: no x
  std::fill(bad_ed.begin() + 1, bad_ed.end(), 0);
  EXPECT_EQ(quorv_verify(garbage.data(), garbage.size(), bad_ed.data(),
                         secp.data(), secp.size(), text.data(), text.size()),
            QUORV_ERR_INVALID_KEY);
  // The other calls.
  EXPECT_EQ(quorv_secret_generate(nullptr), QUORV_ERR_NULL_ARGUMENT);
  // This call answers with a truth value, not a status, so NULL simply counts as not valid.
  EXPECT_EQ(quorv_secret_is_valid(nullptr), 0);
  EXPECT_EQ(quorv_secp256k1_uncompressed(nullptr, &good),
            QUORV_ERR_NULL_ARGUMENT);
  EXPECT_EQ(quorv_secp256k1_uncompressed(out.data(), nullptr),
            QUORV_ERR_NULL_ARGUMENT);
  EXPECT_EQ(out, Bytes(QUORV_PROOF_SIZE + 1, 0x5a));
  EXPECT_TRUE(is_poisoned(keys));
  // Built from pointer and length, because an untouched text holds no terminator.
  EXPECT_EQ(std::string(text.data(), text.size()), "xxxxxxxx");
}

// Each case goes through the validity test, the key derivation and the prover, which must agree on
// where the range ends. A value that one of them took and another refused would fail here.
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
  // The refused values sit at the edges of the range and far above it. 2^255 + 1 is there because
  // code that masked off the top bits instead of testing them would take it for the valid secret
  // 1.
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
    // The call returns an int that is compared with a bool, so a valid secret must give exactly 1
    // and not just some non-zero value.
    EXPECT_EQ(quorv_secret_is_valid(c.x.data()), c.expected == QUORV_OK);
    quorv_public_keys keys = poisoned_keys();
    EXPECT_EQ(quorv_public_keys_from_secret(&keys, c.x.data()), c.expected);
    // Works both ways: an error must leave the record alone, and a success must have written it.
    EXPECT_EQ(is_poisoned(keys), c.expected != QUORV_OK);
    Bytes out(QUORV_PROOF_SIZE, 0x5a);
    quorv_public_keys proof_keys = poisoned_keys();
    // ASSERT, since the rest of the loop body would otherwise check a buffer that holds no proof.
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

// x = 1 gives the base points (B of RFC 8032, G of SEC 2); x =
// 0x0123456789abcdef is the header's worked example, whose keys an independent
// computation gave.
TEST(CapiTest, KeysOfKnownSecretsInEveryForm) {
  struct Case {
    const char* name;
    Secret x;
    // The uncompressed form in hex is 04, then 64 digits of x, then 64 digits of y. The x and y
    // fields are compared with slices of this string, so they need no expected values of their
    // own.
    const char *ed25519, *secp256k1, *uncompressed;
  };
  // Zero-filled first: the copy sets the eight low bytes, and the other 24 must stay zero for the
  // little-endian value to be 0x0123456789abcdef.
  Secret example{};
  const std::uint8_t le[] = {0xef, 0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x01};
  std::copy(std::begin(le), std::end(le), example.begin());
  const std::vector<Case> cases = {
      {"1", secret_of(1, 0),
       "5866666666666666666666666666666666666666666666666666666666666666",
       "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798",
       "0479be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"
       "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8"},
      {"0x0123456789abcdef", example,
       "4007da55933fc4e347bc451b387cfef6b0dfec7b14da5aab1738f47c52f77b70",
       "031a1fd15fce078234aa292fc024178056bf006433c9b4bd208f59eb4c9efec95b",
       "041a1fd15fce078234aa292fc024178056bf006433c9b4bd208f59eb4c9efec95b"
       "a18af1fe46980989d3ff75bf9601121151ef46e2cfab8999408319ce8f3be725"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quorv_public_keys k;
    ASSERT_EQ(quorv_public_keys_from_secret(&k, c.x.data()), QUORV_OK);
    // Ed25519 encodes y little-endian, so the base point's y, which ends in 58, is printed with 58
    // first. The secp256k1 forms are big-endian and read as usual.
    EXPECT_EQ(hex(k.ed25519, 32), c.ed25519);
    // The prefix gives the parity of y: the first case's y ends in b8, even, hence 02; the
    // second's ends in 25, odd, hence 03. The two cases cover both prefixes.
    EXPECT_EQ(hex(k.secp256k1, 33), c.secp256k1);
    const Bytes u = uncompressed_of(k);
    EXPECT_EQ(hex(u.data(), u.size()), c.uncompressed);
    // Skips the two digits of the 04 prefix; y then starts at 2 + 64 = 66.
    EXPECT_EQ(hex(k.secp256k1_x, 32), std::string(c.uncompressed + 2, 64));
    EXPECT_EQ(hex(k.secp256k1_y, 32), std::string(c.uncompressed + 66, 64));
  }
}

TEST(CapiTest, ProofsAreRandomisedAndEachChecks) {
  // The same secret as shared_proof, so that the keys returned with the new proof must also be
  // those read out of the shared one.
  const Secret x = secret_of(0x35, 0x0c);
  quorv_public_keys keys;
  const Bytes again = prove(x, &keys);
  // Two proofs of one secret with equal bytes would mean that the prover's randomness had
  // repeated.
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
  // The three spare bytes are left off because the checker refuses input that goes on after the
  // proof, with QUORV_ERR_DECODE_TRAILING.
  EXPECT_EQ(check(Bytes(big.begin(), big.end() - 3)).status, QUORV_OK);
}

TEST(CapiTest, CheckReportsEachErrorWithTheCheckersText) {
  const Bytes& proof = shared_proof();
  // Works on a copy, so the shared proof stays intact for other tests. Flipping the lowest bit of
  // a byte inside a scalar is meant to leave the proof decodable: the cases that use it expect an
  // error from the signature checks, not from decoding.
  auto flipped = [&](std::size_t offset) {
    Bytes b = proof;
    b[offset] ^= 1;
    return b;
  };
  Bytes bad_secp_point = proof;
  // The + 2 steps over the list's count to the prefix byte of the first point; a compressed point
  // starts with 02 or 03.
  bad_secp_point[kSecpCountOffset + 2] = 0x05;  // no such prefix
  // A count of 0 in place of the Ed25519 list, followed by everything from the secp256k1 count on.
  // The bytes still decode, so the mismatch of 0 against 252 commitments has to be found by the
  // check itself.
  Bytes no_ed_list = {0, 0};                    // the other parts intact
  no_ed_list.insert(no_ed_list.end(), proof.begin() + kSecpCountOffset,
                    proof.end());
  // Six zero bytes are three counts of 0. With intact pok_0 and pok_1 behind them the input
  // decodes, and the refusal comes after decoding.
  Bytes empty_lists(6, 0);
  empty_lists.insert(empty_lists.end(), proof.begin() + kPok0Offset,
                     proof.end());
  Bytes trailing = proof;
  trailing.push_back(0);

  // Compared in full, quotes and braces included, so this wording is part of what callers may rely
  // on. An empty input and one cut by a single byte give the same text.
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
    // For the invalid element this is the whole text comparison, since what follows the prefix is
    // not fixed here; substr copes with a text shorter than the prefix. The other cases must match
    // exactly, which the next check demands.
    EXPECT_EQ(r.text.substr(0, c.text.size()), c.text);
    if (c.status != QUORV_ERR_DECODE_INVALID) {
      EXPECT_EQ(r.text, c.text);
    }
    // Holds for errors found after decoding too: keys are handed out for a proof that passes, not
    // for one that was merely read.
    EXPECT_TRUE(is_poisoned(r.keys));
  }
}

// The sizes surround the 23 letters of InvalidProofOfKnowledge. Size 1 leaves room for the
// terminator alone, 5 gives "Inva", 23 loses the last letter, and 24 is the first that holds the
// whole text.
TEST(CapiTest, ErrorTextIsCutShortAndAlwaysTerminated) {
  Bytes bytes = shared_proof();
  bytes[kPok0Offset + 32] ^= 1;
  for (std::size_t size :
       {std::size_t{1}, std::size_t{5}, std::size_t{23}, std::size_t{24}}) {
    SCOPED_TRACE(size);
    // One byte more than the call is told about, as a guard behind the buffer.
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

TEST(CapiTest, VerifyAcceptsExactlyTheProofsOwnKeys) {
  const Bytes& proof = shared_proof();
  quorv_public_keys mine, other;
  ASSERT_EQ(quorv_public_keys_from_secret(&mine, secret_of(0x35, 0x0c).data()),
            QUORV_OK);
  ASSERT_EQ(quorv_public_keys_from_secret(&other, secret_of(0x36, 0x0c).data()),
            QUORV_OK);
  const Bytes ed = bytes_of(mine.ed25519, 32);
  const Bytes secp = bytes_of(mine.secp256k1, 33);
  const Bytes full = uncompressed_of(mine);
  const Bytes other_ed = bytes_of(other.ed25519, 32);
  const Bytes other_secp = bytes_of(other.secp256k1, 33);

  // -Q, the key of n - x: the same x-coordinate, the other y.
  Bytes negated = secp;
  // The lowest bit of the prefix selects the root: 02 becomes 03 or the reverse, with x unchanged.
  negated[0] ^= 1;
  Bytes negated_full = full;
  const Bytes minus_y = negate_mod_p(mine.secp256k1_y);
  // The y-coordinate starts at 1 + 32 = 33. Both negated forms thus name the same point, which
  // must be refused whichever way it is written.
  std::copy(minus_y.begin(), minus_y.end(), negated_full.begin() + 33);

  // Used with the right keys and with wrong ones. The answer must be the same, because a proof
  // that fails on its own is reported before its keys are compared.
  Bytes damaged = proof;
  damaged.back() ^= 1;
  const std::string other_ed_text = "OtherKeys(Ed25519)";
  struct Case {
    const char* name;
    Bytes proof, ed, secp;
    quorv_status status;
    std::string text;
  };
  // Only the two forms of the proof's own keys pass. The texts name which key differs, Ed25519
  // first when both do. The cut proof keeps 100 bytes: the count, three commitments (98 bytes) and
  // 2 bytes of the fourth.
  const std::vector<Case> cases = {
      {"its keys, compressed", proof, ed, secp, QUORV_OK, ""},
      {"its keys, uncompressed", proof, ed, full, QUORV_OK, ""},
      {"another Ed25519 key", proof, other_ed, secp, QUORV_ERR_OTHER_KEYS,
       other_ed_text},
      {"another secp256k1 key", proof, ed, other_secp, QUORV_ERR_OTHER_KEYS,
       "OtherKeys(Secp256k1)"},
      {"the negated secp256k1 key", proof, ed, negated, QUORV_ERR_OTHER_KEYS,
       "OtherKeys(Secp256k1)"},
      {"the negated secp256k1 key, uncompressed", proof, ed, negated_full,
       QUORV_ERR_OTHER_KEYS, "OtherKeys(Secp256k1)"},
      {"both keys another's", proof, other_ed, uncompressed_of(other),
       QUORV_ERR_OTHER_KEYS, "OtherKeys(Ed25519, Secp256k1)"},
      // The proof's own errors, with the checker's texts, whatever the keys.
      {"a damaged proof", damaged, ed, secp,
       QUORV_ERR_INVALID_PROOF_OF_KNOWLEDGE, "InvalidProofOfKnowledge"},
      {"a damaged proof, other keys", damaged, other_ed, other_secp,
       QUORV_ERR_INVALID_PROOF_OF_KNOWLEDGE, "InvalidProofOfKnowledge"},
      {"a cut proof", Bytes(proof.begin(), proof.begin() + 100), ed, secp,
       QUORV_ERR_DECODE_TRUNCATED,
       "Io(Error { kind: UnexpectedEof, message: \"failed to fill whole "
       "buffer\" })"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Verified v = verify(c.proof, c.ed, c.secp);
    EXPECT_EQ(v.status, c.status) << quorv_status_name(v.status);
    EXPECT_EQ(v.text, c.text);
  }
}

// Keys that are no key's encoding are an argument error, before the proof is
// looked at: the status is QUORV_ERR_INVALID_KEY and the text untouched.
TEST(CapiTest, VerifyRefusesKeysThatAreNoKeys) {
  const Bytes& proof = shared_proof();
  quorv_public_keys mine;
  ASSERT_EQ(quorv_public_keys_from_secret(&mine, secret_of(0x35, 0x0c).data()),
            QUORV_OK);
  const Bytes ed = bytes_of(mine.ed25519, 32);
  const Bytes secp = bytes_of(mine.secp256k1, 33);
  const Bytes full = uncompressed_of(mine);
  // Takes the bytes by value, so the valid key it starts from is not changed.
  auto with = [](Bytes b, std::size_t at, std::uint8_t v) {
    b[at] = v;
    return b;
  };
  // A little-endian y with all middle bytes zero. The highest bit of the top byte is the sign of
  // x, so a top of 0x80 sets the sign without changing y.
  auto ed_y = [](std::uint8_t y, std::uint8_t top) {
    Bytes b(32, 0);
    b[0] = y;
    b[31] = top;
    return b;
  };
  Bytes p_as_x(33, 0xff);  // x = 2^256 - 1 >= p
  p_as_x[0] = 2;
  Bytes zero_x(33, 0);  // x = 0: 7 is not a square mod p
  zero_x[0] = 3;
  Bytes y_plus_one = full;
  ++y_plus_one[64];  // the last byte of y; y is odd or even, never 0xff here
  // Guards the increment above: 0xff would wrap to 0x00 without a carry, and the bytes would then
  // stand for y - 255 instead of y + 1.
  ASSERT_NE(full[64], 0xff);
  // The identity's y = 1 written as 1 + p (2^255 - 18): decompresses, not
  // canonical.
  Bytes one_plus_p(32, 0xff);
  // 2^255 - 18 in little-endian: the low byte is 0x100 - 18 = 0xee, the middle bytes are 0xff, and
  // the top is 0x7f, which leaves the sign bit clear.
  one_plus_p[0] = 0xee;
  one_plus_p[31] = 0x7f;
  struct Case {
    const char* name;
    Bytes ed, secp;
  };
  const std::vector<Case> cases = {
      {"secp256k1 key of 0 bytes", ed, {}},
      {"of 32 bytes", ed, Bytes(secp.begin(), secp.end() - 1)},
      {"of 34 bytes", ed, with(Bytes(full.begin(), full.begin() + 34), 0, 2)},
      {"of 64 bytes", ed, Bytes(full.begin() + 1, full.end())},
      {"of 66 bytes", ed,
       [&] {
         // A complete, valid 65-byte key with one byte added, so the length is the only thing
         // wrong.
         Bytes b = full;
         b.push_back(0);
         return b;
       }()},
      {"compressed with prefix 04", ed, with(secp, 0, 4)},
      {"compressed with prefix 00", ed, with(secp, 0, 0)},
      {"uncompressed with prefix 02", ed, with(full, 0, 2)},
      {"hybrid prefix 06", ed, with(full, 0, 6)},
      {"hybrid prefix 07", ed, with(full, 0, 7)},
      {"x not below p", ed, p_as_x},
      {"x off the curve", ed, zero_x},
      {"y not on the curve", ed, y_plus_one},
      {"Ed25519 y = 2: no x", ed_y(2, 0), secp},
      {"Ed25519 identity as 1 + p", one_plus_p, secp},
      {"Ed25519 identity with the sign of x set", ed_y(1, 0x80), secp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A length of 0 with a pointer that is not NULL.
    const std::uint8_t* secp_key = c.secp.empty() ? full.data() : c.secp.data();
    // The status must not depend on the proof. In the case of 0 bytes the second proof is empty as
    // well, and the key's error still has to win.
    for (const Bytes* bytes : {&proof, &c.secp}) {  // a valid proof, garbage
      // The three letters show a write, and the terminator makes the untouched buffer readable as
      // a string.
      std::array<char, 4> text = {'x', 'x', 'x', '\0'};
      EXPECT_EQ(quorv_verify(bytes->data(), bytes->size(), c.ed.data(),
                             secp_key, c.secp.size(), text.data(), text.size()),
                QUORV_ERR_INVALID_KEY);
      EXPECT_STREQ(text.data(), "xxx");
    }
  }
  // The canonical identity is a key (of no valid proof).
  EXPECT_EQ(verify(proof, ed_y(1, 0), secp).status, QUORV_ERR_OTHER_KEYS);
}

TEST(CapiTest, GeneratedSecretsAreValidFreshAndUseEveryBit) {
  constexpr int kDraws = 2000;
  std::set<Secret> seen;
  Secret any_bits{};
  for (int i = 0; i < kDraws; ++i) {
    Secret x;
    // All ones is not a valid secret, so a call that reported success without writing would fail
    // the next check.
    x.fill(0xff);
    ASSERT_EQ(quorv_secret_generate(x.data()), QUORV_OK);
    ASSERT_EQ(quorv_secret_is_valid(x.data()), 1) << hex(x.data(), x.size());
    seen.insert(x);
    // Gathers the bits seen in any draw. With 2000 fair draws, the chance that one of the 252 bits
    // stays at zero is about 252 / 2^2000, so a gap means a stuck bit and not bad luck.
    for (std::size_t b = 0; b < x.size(); ++b) any_bits[b] |= x[b];
  }
  EXPECT_EQ(seen.size(), std::size_t{kDraws});
  // Every bit below 2^252 is drawn (none stuck at zero), none above.
  Secret expected;
  // 2^252 - 1 in little-endian: equality asks for each lower bit to have been seen and for the top
  // four bits to have stayed clear.
  expected.fill(0xff);
  expected[31] = 0x0f;
  EXPECT_EQ(any_bits, expected);
}

// A forked child draws from the operating system, not from a copy of its
// parent's state: the two draws after the fork differ.
TEST(CapiTest, GeneratedSecretsDifferAcrossFork) {
  // Drawn before the fork so that any generator state kept in the process already exists and is
  // copied into the child. Without it both sides would start afresh, and the test would show
  // little.
  Secret before;
  ASSERT_EQ(quorv_secret_generate(before.data()), QUORV_OK);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Secret x;
    const bool ok =
        quorv_secret_generate(x.data()) == QUORV_OK &&
        write(fds[1], x.data(), x.size()) == static_cast<ssize_t>(x.size());
    // _exit leaves at once, without the exit handlers and buffered output that the child inherited
    // from the test program.
    _exit(ok ? 0 : 1);
  }
  // The parent has to drop its own write end: if the child fails before writing, the read below
  // then sees the end of the pipe instead of blocking.
  close(fds[1]);
  Secret parent, from_child;
  ASSERT_EQ(quorv_secret_generate(parent.data()), QUORV_OK);
  // One read is enough, as a 32-byte write to a pipe is atomic and arrives whole.
  ASSERT_EQ(read(fds[0], from_child.data(), from_child.size()),
            static_cast<ssize_t>(from_child.size()));
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(parent, from_child);
  EXPECT_NE(before, from_child);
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
  quorv_public_keys good, other;
  ASSERT_EQ(quorv_public_keys_from_secret(&good, x.data()), QUORV_OK);
  ASSERT_EQ(quorv_public_keys_from_secret(&other, secret_of(9, 0).data()),
            QUORV_OK);
  struct Entry {
    const char* name;
    // What the call returns when no allocation fails. For two entries this is itself an error, so
    // that the paths which build an error text are covered too.
    quorv_status success;
    // The record handed in is the one checked for its pattern afterwards. The two verify entries
    // have no keys to return and ignore it.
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
      {"verify", QUORV_OK,
       [&](quorv_public_keys&) {
         return quorv_verify(proof.data(), proof.size(), good.ed25519,
                             good.secp256k1, 33, text.data(), text.size());
       }},
      {"verify other keys", QUORV_ERR_OTHER_KEYS,
       [&](quorv_public_keys&) {
         return quorv_verify(proof.data(), proof.size(), other.ed25519,
                             good.secp256k1, 33, text.data(), text.size());
       }},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.name);
    quorv_public_keys keys;
    // Once first: the tables built on first use are not built again.
    ASSERT_EQ(e.call(keys), e.success);
    // Counted on a repeat call. The sweep relies on the call making the same number of allocations
    // each time, or the nth would not be reached for the largest n.
    const std::size_t before = capi_test::allocations();
    ASSERT_EQ(e.call(keys), e.success);
    const std::size_t total = capi_test::allocations() - before;
    const std::size_t step = total <= 40 ? 1 : (total - 1) / 39;
    for (std::size_t n = 1; n <= total; n += step) {
      // All outputs get their patterns back before each round, as the counting calls and earlier
      // entries have written to them.
      keys = poisoned_keys();
      std::fill(out.begin(), out.end(), std::uint8_t{0x5a});
      text.fill('x');
      quorv_status s;
      {
        // Confined to this block so that the failure applies to the call alone: the assertions
        // below build vectors and messages, and need allocations that work.
        const capi_test::FailNthAllocation fail(n);
        s = e.call(keys);
      }
      ASSERT_EQ(s, QUORV_ERR_NO_MEMORY)
          << "allocation " << n << " of " << total;
      ASSERT_TRUE(is_poisoned(keys)) << "allocation " << n;
      ASSERT_EQ(out, Bytes(QUORV_PROOF_SIZE, 0x5a)) << "allocation " << n;
      // The calls given a text leave it empty on a failed allocation.
      ASSERT_TRUE(text[0] == 'x' || text[0] == '\0') << "allocation " << n;
      // Makes the sweep end on the last allocation. With a total of 400 the step is 399 / 39 = 10
      // and n runs 1, 11, up to 391; the next would be 401, so n is set to 390 and the loop's
      // increment brings it to 400. At n == total nothing is changed, which lets the loop end.
      if (n + step > total && n != total) n = total - step;  // the last one too
    }
  }
}

TEST(CapiTest, ThreadsProveAndCheckAtOnce) {
  constexpr std::size_t kThreads = 4;
  // Sized before the threads start and not resized after, so each thread writes to its own
  // elements without a lock.
  std::vector<quorv_status> proved(kThreads), checked(kThreads);
  // Holds int, not bool: vector<bool> packs its elements into shared words, and writes from
  // several threads would then race.
  std::vector<int> same_keys(kThreads, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop goes on changing it; the rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      // The secrets t + 1 + 2^248 differ between threads, so state mixed up between two calls
      // would show as keys that do not match.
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
  // The results are read after all the joins, which makes the threads' writes visible here.
  for (auto& th : threads) th.join();
  for (std::size_t t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(proved[t], QUORV_OK);
    EXPECT_EQ(checked[t], QUORV_OK);
    EXPECT_TRUE(same_keys[t]);
  }
}

TEST(CapiTest, VersionsAndSizesAgreeWithTheHeader) {
  // Ties three things together: the version the build passes in, the macros of the header, and
  // what the library reports through its functions, both as a string and as numbers.
  EXPECT_STREQ(QUORV_VERSION_STRING, QUORV_TEST_PROJECT_VERSION);
  EXPECT_STREQ(quorv_version(), QUORV_VERSION_STRING);
  EXPECT_EQ(std::to_string(quorv_version_major()) + "." +
                std::to_string(quorv_version_minor()) + "." +
                std::to_string(quorv_version_patch()),
            quorv_version());
  EXPECT_EQ(quorv_version_major(), QUORV_VERSION_MAJOR);
  EXPECT_EQ(quorv_version_minor(), QUORV_VERSION_MINOR);
  EXPECT_EQ(quorv_version_patch(), QUORV_VERSION_PATCH);

  // On the left what the library reports, on the right what the header gives this test's compiler.
  // A difference would mean that caller and library disagree about how large a buffer is.
  const std::vector<std::pair<std::size_t, std::size_t>> sizes = {
      {quorv_secret_size(), QUORV_SECRET_SIZE},
      {quorv_proof_size(), QUORV_PROOF_SIZE},
      {quorv_error_text_size(), QUORV_ERROR_TEXT_SIZE},
      {quorv_public_keys_size(), sizeof(quorv_public_keys)},
      {quorv_ed25519_key_size(), sizeof(quorv_public_keys{}.ed25519)},
      {quorv_secp256k1_key_size(), sizeof(quorv_public_keys{}.secp256k1)},
      {quorv_secp256k1_uncompressed_key_size(), 65},
  };
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sizes[i].first, sizes[i].second);
  }
  EXPECT_EQ(QUORV_PUBLIC_KEYS_SIZE, sizeof(quorv_public_keys));
  EXPECT_EQ(shared_proof().size(), quorv_proof_size());
}

TEST(CapiTest, StatusNames) {
  // Keyed by int so that numbers which stand for no status can be passed as well. These get a
  // fixed name, so a caller can print the result without testing it first.
  const std::vector<std::pair<int, const char*>> names = {
      {QUORV_OK, "QUORV_OK"},
      {QUORV_ERR_INVALID_KEY, "QUORV_ERR_INVALID_KEY"},
      {QUORV_ERR_INVALID_RING_SIGNATURE, "QUORV_ERR_INVALID_RING_SIGNATURE"},
      {QUORV_ERR_OTHER_KEYS, "QUORV_ERR_OTHER_KEYS"},
      {-1, "QUORV_UNKNOWN_STATUS"},
      {6, "QUORV_UNKNOWN_STATUS"},
      {24, "QUORV_UNKNOWN_STATUS"},
  };
  for (const auto& [status, name] : names) {
    SCOPED_TRACE(status);
    EXPECT_STREQ(quorv_status_name(status), name);
  }
}

}  // namespace
