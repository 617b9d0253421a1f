// SPDX-License-Identifier: MIT
#include "crypto/secp256k1/ecdsa.h"

#include <secp256k1.h>

#include <set>

#include "crypto/hash/sha256.h"
#include "crypto/secp256k1/context.h"
#include "crypto/secp256k1/helpers.h"

namespace {

using crypto::secp256k1::ecdsa_sign;
using crypto::secp256k1::ecdsa_verify;
using crypto::secp256k1::mul_base;
using crypto::secp256k1::NonZeroScalar;
using crypto::secp256k1::Point;
using crypto::secp256k1::Scalar;
using crypto::secp256k1::Signature;
using crypto::secp256k1::detail::context;
using secp_test::hex;
using secp_test::Json;
using Bytes32 = std::array<std::uint8_t, 32>;

const char* const kHalfN =
    "7fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a0";

bool is_high(const Scalar& s) {
  // Big-endian byte strings of equal length compare as the integers do.
  return hex(s.to_bytes()) > kHalfN;
}

struct WycheproofCase {
  int tc_id;
  bool expected_valid;
  bool der_parsed;
  std::optional<Signature> sig;  // absent if r or s is not in 1..n-1
  bool high_s;
  bool ours;          // our verdict (false when there is no Signature)
  bool twin;          // libsecp256k1's verdict on (r, n - s) when s is high
  bool bad_encoding;  // flagged as a BER or otherwise invalid encoding
};

// Every test of a Wycheproof ECDSA file, run through the strict DER parser
// and, where r and s are in range, through our verification.
std::vector<WycheproofCase> run_wycheproof(const char* file) {
  const Json doc = test_support::read_json_file(file);
  std::vector<WycheproofCase> out;
  for (const auto& group : doc["testGroups"].array()) {
    const auto full =
        test_support::from_hex(group["publicKey"]["uncompressed"].str());
    EXPECT_EQ(full.size(), 65u);
    std::array<std::uint8_t, 33> compressed;
    compressed[0] = static_cast<std::uint8_t>(0x02 | (full[64] & 1));
    std::copy(full.begin() + 1, full.begin() + 33, compressed.begin() + 1);
    const auto key = Point::parse_compressed_vartime(compressed);
    EXPECT_TRUE(key.has_value()) << hex(full);
    if (!key) continue;
    for (const auto& t : group["tests"].array()) {
      WycheproofCase c{};
      c.tc_id = static_cast<int>(t["tcId"].number());
      const std::string& result = t["result"].str();
      EXPECT_TRUE(result == "valid" || result == "invalid") << c.tc_id;
      c.expected_valid = result == "valid";
      for (const auto& flag : t["flags"].array())
        c.bad_encoding |= flag.str() == "BerEncodedSignature" ||
                          flag.str() == "InvalidEncoding";
      const auto msg = test_support::from_hex(t["msg"].str());
      const Bytes32 hash = crypto::hash::sha256(msg);
      auto der = test_support::from_hex(t["sig"].str());
      // An empty signature still needs a non-null pointer for the parser.
      der.reserve(1);
      secp256k1_ecdsa_signature parsed;
      c.der_parsed = secp256k1_ecdsa_signature_parse_der(
                         context(), &parsed, der.data(), der.size()) == 1;
      if (c.der_parsed) {
        secp256k1_ecdsa_signature low;
        secp256k1_ecdsa_signature_normalize(context(), &low, &parsed);
        secp256k1_pubkey pk;
        EXPECT_EQ(secp256k1_ec_pubkey_parse(context(), &pk, full.data(), 65),
                  1);
        c.twin = secp256k1_ecdsa_verify(context(), &low, hash.data(), &pk) == 1;
        std::array<std::uint8_t, 64> compact;
        secp256k1_ecdsa_signature_serialize_compact(context(), compact.data(),
                                                    &parsed);
        const auto r = Scalar::from_bytes_checked(
            std::span<const std::uint8_t, 32>(compact.data(), 32));
        const auto s = Scalar::from_bytes_checked(
            std::span<const std::uint8_t, 32>(compact.data() + 32, 32));
        const auto nr = r ? NonZeroScalar::from(*r) : std::nullopt;
        const auto ns = s ? NonZeroScalar::from(*s) : std::nullopt;
        if (nr && ns) {
          c.sig = Signature{*nr, *ns};
          c.high_s = is_high(*s);
          c.ours = ecdsa_verify(*c.sig, hash, *key);
        }
      }
      out.push_back(c);
    }
  }
  return out;
}

// Plain ECDSA: our verdict is the file's for every signature that parses,
// high s or not. The strict DER parser refuses every vector flagged as a BER
// or invalid encoding, and only vectors that the file calls invalid.
TEST(EcdsaTest, WycheproofPlain) {
  const auto cases = run_wycheproof("ecdsa_secp256k1_sha256_test.json");
  EXPECT_EQ(cases.size(), 476u);
  std::size_t high_valid = 0;
  for (const auto& c : cases) {
    if (!c.der_parsed) {
      EXPECT_FALSE(c.expected_valid) << "tcId " << c.tc_id;
      continue;
    }
    EXPECT_FALSE(c.bad_encoding) << "malformed DER parsed: tcId " << c.tc_id;
    EXPECT_EQ(c.ours, c.expected_valid) << "tcId " << c.tc_id;
    if (c.expected_valid && c.high_s) ++high_valid;
  }
  // The README counts 72 valid high-s signatures that a low-s rule rejects.
  EXPECT_EQ(high_valid, 72u);
}

// The Bitcoin variant calls every high-s signature invalid; we do not apply
// that rule. What we assert: (1) for every low-s signature that parses, our
// verdict is the file's; (2) every high-s signature is marked invalid in the
// file, and we accept exactly those whose low-s twin (r, n - s) is a valid
// signature; (3) those are tcId 1 and 388, the two cases that plain ECDSA
// (OpenSSL) also accepts.
TEST(EcdsaTest, WycheproofBitcoinWithHighSAccepted) {
  const auto cases = run_wycheproof("ecdsa_secp256k1_sha256_bitcoin_test.json");
  EXPECT_EQ(cases.size(), 463u);
  std::set<int> accepted_high;
  for (const auto& c : cases) {
    if (!c.der_parsed) {
      EXPECT_FALSE(c.expected_valid) << "tcId " << c.tc_id;
      continue;
    }
    EXPECT_FALSE(c.bad_encoding) << "malformed DER parsed: tcId " << c.tc_id;
    if (!c.sig || !c.high_s) {
      EXPECT_EQ(c.ours, c.expected_valid) << "tcId " << c.tc_id;
      continue;
    }
    EXPECT_FALSE(c.expected_valid) << "tcId " << c.tc_id;
    EXPECT_EQ(c.ours, c.twin) << "tcId " << c.tc_id;
    if (c.ours) accepted_high.insert(c.tc_id);
  }
  EXPECT_EQ(accepted_high, (std::set<int>{1, 388}));
}

TEST(EcdsaTest, SignVerifyRoundTrips) {
  secp_test::TestRng rng;
  for (int i = 0; i < 50; ++i) {
    const NonZeroScalar key = rng.nonzero();
    const Point pub = mul_base(key);
    Bytes32 hash = rng.bytes32();
    if (i == 0) hash.fill(0xff);  // a hash above n is reduced, not refused
    const Signature sig = ecdsa_sign(hash, key);
    EXPECT_TRUE(ecdsa_verify(sig, hash, pub));
    EXPECT_FALSE(is_high(sig.s.scalar())) << hex(sig.s.to_bytes());

    // Plain libsecp256k1 (low-s rule included) agrees: standard ECDSA.
    std::array<std::uint8_t, 64> compact;
    const auto r = sig.r.to_bytes(), s = sig.s.to_bytes();
    std::copy(r.begin(), r.end(), compact.begin());
    std::copy(s.begin(), s.end(), compact.begin() + 32);
    secp256k1_ecdsa_signature raw;
    ASSERT_EQ(secp256k1_ecdsa_signature_parse_compact(context(), &raw,
                                                      compact.data()),
              1);
    const std::array<std::uint8_t, 33> pub_c = pub.serialize_compressed();
    secp256k1_pubkey pk;
    ASSERT_EQ(secp256k1_ec_pubkey_parse(context(), &pk, pub_c.data(), 33), 1);
    EXPECT_EQ(secp256k1_ecdsa_verify(context(), &raw, hash.data(), &pk), 1);

    // The high-s twin verifies too; a changed hash, key or r does not.
    const Signature high{sig.r, *NonZeroScalar::from(-sig.s.scalar())};
    EXPECT_TRUE(ecdsa_verify(high, hash, pub));
    Bytes32 other = hash;
    other[rng.next() % 32] ^= static_cast<std::uint8_t>(1u << (rng.next() % 8));
    EXPECT_FALSE(ecdsa_verify(sig, other, pub));
    EXPECT_FALSE(ecdsa_verify(high, other, pub));
    EXPECT_FALSE(ecdsa_verify(sig, hash, pub.negate()));
    EXPECT_FALSE(ecdsa_verify(Signature{sig.s, sig.r}, hash, pub));
  }
}

TEST(EcdsaTest, NoncesAreFreshPerSignature) {
  secp_test::TestRng rng;
  const NonZeroScalar key = rng.nonzero();
  const Bytes32 hash = rng.bytes32();
  const Signature a = ecdsa_sign(hash, key);
  const Signature b = ecdsa_sign(hash, key);
  EXPECT_FALSE(a.r == b.r);
  EXPECT_TRUE(ecdsa_verify(a, hash, mul_base(key)));
  EXPECT_TRUE(ecdsa_verify(b, hash, mul_base(key)));
}

}  // namespace
