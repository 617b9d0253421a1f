// SPDX-License-Identifier: MIT
// Published Ed25519 vectors, checked with this layer's arithmetic: key
// derivation, the verification equation (cofactored and cofactorless), and
// the decoding flags of the edge-case suites.
#include <gtest/gtest.h>
#include <sodium.h>

#include <map>
#include <sstream>
#include <vector>

#include "crypto/ed25519/point.h"
#include "ed25519_test_util.h"

namespace {

using crypto::ed25519::base_vartime_table;
using crypto::ed25519::mul_base;
using ed25519_test::Bytes32;
using ed25519_test::hex;
using ed25519_test::Point;
using ed25519_test::Scalar;
using test_support::Json;
using Bytes = std::vector<std::uint8_t>;

Bytes32 first32(const Bytes& b, std::size_t offset = 0) {
  Bytes32 out;
  std::copy(b.begin() + static_cast<std::ptrdiff_t>(offset),
            b.begin() + static_cast<std::ptrdiff_t>(offset + 32), out.begin());
  return out;
}

// SHA-512(R || A || M) reduced mod l.
Scalar challenge(const Bytes32& r, const Bytes32& a, const Bytes& msg) {
  Bytes input(r.begin(), r.end());
  input.insert(input.end(), a.begin(), a.end());
  input.insert(input.end(), msg.begin(), msg.end());
  std::array<std::uint8_t, 64> h;
  crypto_hash_sha512(h.data(), input.data(), input.size());
  return Scalar::from_bytes_mod_order_wide(h);
}

// What this layer makes of a (key, message, signature) triple.
struct Check {
  bool points_decode = false;  // A and R decode (leniently)
  bool canonical = false;      // A, R canonical and S < l
  bool cofactored = false;     // 8 S B = 8 R + 8 k A
  bool cofactorless = false;   // S B = R + k A
};

Check check(const Bytes32& key, const Bytes& msg, const Bytes& sig,
            bool reencode_k = false) {
  Check c;
  if (sig.size() != 64) return c;
  const Bytes32 r_bytes = first32(sig);
  const auto a = Point::decompress_vartime(key);
  const auto r = Point::decompress_vartime(r_bytes);
  c.points_decode = a && r;
  if (!c.points_decode) return c;
  const auto s_canonical = Scalar::from_canonical_bytes(first32(sig, 32));
  c.canonical = s_canonical && a->compress() == key && r->compress() == r_bytes;
  const Scalar s = s_canonical ? *s_canonical
                               : Scalar::from_bytes_mod_order(first32(sig, 32));
  const Scalar k = reencode_k ? challenge(r->compress(), a->compress(), msg)
                              : challenge(r_bytes, key, msg);
  // S B - k A by the fixed-base path. The point is negated, not k: on a
  // point with a torsion component (-k)·A differs from -(k·A).
  const Point sb_minus_ka = base_vartime_table().double_mul_vartime(s, k, -*a);
  c.cofactored = (sb_minus_ka - *r).mul_by_cofactor().is_identity();
  c.cofactorless = sb_minus_ka == *r;
  return c;
}

Bytes32 public_key_from_seed(const Bytes& seed, bool constant_time_generic) {
  std::array<std::uint8_t, 64> h;
  crypto_hash_sha512(h.data(), seed.data(), seed.size());
  Bytes32 a = first32(Bytes(h.begin(), h.end()));
  a[0] &= 248;
  a[31] = static_cast<std::uint8_t>((a[31] & 127) | 64);
  // The clamped integer is a multiple of 8 above l; B has order l, so its
  // residue mod l gives the same point.
  const Scalar s = Scalar::from_bytes_mod_order(a);
  const Point p = constant_time_generic ? s * Point::base() : mul_base(s);
  return p.compress();
}

struct Signed {
  std::string name;
  Bytes seed, public_key, message, signature;
};

std::vector<Signed> rfc8032() {
  std::vector<Signed> out;
  const Json doc = test_support::read_json_file("rfc8032_ed25519.json");
  for (const Json& obj : doc["tests"].array())
    out.push_back({obj["name"].str(),
                   test_support::from_hex(obj["secret_key"].str()),
                   test_support::from_hex(obj["public_key"].str()),
                   test_support::from_hex(obj["message"].str()),
                   test_support::from_hex(obj["signature"].str())});
  return out;
}

// Lines "sk||pk:pk:msg:sig||msg:".
std::vector<Signed> sign_input() {
  std::vector<Signed> out;
  std::istringstream in(test_support::read_vector_file("TESTVECTORS"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::vector<std::string> f;
    std::stringstream ls(line);
    for (std::string part; std::getline(ls, part, ':');) f.push_back(part);
    const Bytes sk = test_support::from_hex(f.at(0));
    const Bytes sig = test_support::from_hex(f.at(3));
    out.push_back({"line " + std::to_string(out.size() + 1),
                   Bytes(sk.begin(), sk.begin() + 32),
                   test_support::from_hex(f.at(1)),
                   test_support::from_hex(f.at(2)),
                   Bytes(sig.begin(), sig.begin() + 64)});
  }
  return out;
}

void expect_signed_vector(const Signed& v) {
  SCOPED_TRACE(v.name);
  const Bytes32 pk = first32(v.public_key);
  EXPECT_EQ(hex(public_key_from_seed(v.seed, false)), hex(pk));
  EXPECT_EQ(hex(public_key_from_seed(v.seed, true)), hex(pk));

  const Check c = check(pk, v.message, v.signature);
  EXPECT_TRUE(c.canonical);
  EXPECT_TRUE(c.cofactored);
  EXPECT_TRUE(c.cofactorless);

  // The same equation through the other multiplication routines.
  const Point a = *Point::decompress_vartime(pk);
  const Point r = *Point::decompress_vartime(first32(v.signature));
  const Scalar s = *Scalar::from_canonical_bytes(first32(v.signature, 32));
  const Scalar k = challenge(first32(v.signature), pk, v.message);
  EXPECT_EQ(mul_base(s).mul_by_cofactor(),
            (r + mul_vartime(k, a)).mul_by_cofactor());
  EXPECT_EQ(double_mul_vartime(s, Point::base(), k, -a), r);
  EXPECT_EQ((s * Point::base()) - (k * a), r);
}

TEST(SignatureVectors, Rfc8032) {
  const auto vectors = rfc8032();
  ASSERT_EQ(vectors.size(), 5u);
  for (const Signed& v : vectors) expect_signed_vector(v);
}

TEST(SignatureVectors, SignInput) {
  const auto vectors = sign_input();
  ASSERT_EQ(vectors.size(), 128u);
  for (const Signed& v : vectors) expect_signed_vector(v);
}

// Wycheproof: a signature is valid exactly when its encodings are canonical
// (S < l included) and the equation holds; our lenient decoding may accept
// more points, but never makes a forged signature hold.
TEST(SignatureVectors, Wycheproof) {
  const Json doc = test_support::read_json_file("ed25519_test.json");
  int seen = 0;
  for (const Json& group : doc["testGroups"].array()) {
    const Bytes32 pk = ed25519_test::bytes32(group["publicKey"]["pk"].str());
    for (const Json& t : group["tests"].array()) {
      ++seen;
      const std::int64_t id = t["tcId"].integer();
      const Check c = check(pk, test_support::from_hex(t["msg"].str()),
                            test_support::from_hex(t["sig"].str()));
      const bool valid = c.canonical && c.cofactored;
      EXPECT_EQ(valid, t["result"].str() == "valid") << "tcId " << id;
      if (c.canonical) {
        EXPECT_EQ(c.cofactored, c.cofactorless) << "tcId " << id;
      }
    }
  }
  EXPECT_EQ(seen, 151);
}

// C2SP/CCTV: every A and R decodes under the lenient rule; the flags say
// which are non-canonical, of small order or with a torsion component, which
// need k over re-encoded points, and whether the cofactorless equation fails.
TEST(SignatureVectors, CctvEdgeCases) {
  const Json doc = test_support::read_json_file("ed25519vectors.json");
  const std::vector<Json>& objects = doc.array();
  ASSERT_EQ(objects.size(), 914u);
  // The 914 vectors share 22 keys and 22 nonce points: l·P once for each.
  std::map<Bytes32, bool> torsion;
  auto has_torsion = [&](const Bytes32& enc, const Point& p) {
    auto it = torsion.find(enc);
    if (it == torsion.end())
      it = torsion.emplace(enc, !ed25519_test::times_order(p).is_identity())
               .first;
    return it->second;
  };
  for (const Json& obj : objects) {
    SCOPED_TRACE("vector " + std::to_string(obj["number"].integer()));
    const Bytes32 key = ed25519_test::bytes32(obj["key"].str());
    const Bytes sig = test_support::from_hex(obj["sig"].str());
    const std::string& msg_text = obj["msg"].str();
    const Bytes msg(msg_text.begin(), msg_text.end());
    const Bytes32 r_bytes = first32(sig);

    const auto a = Point::decompress_vartime(key);
    const auto r = Point::decompress_vartime(r_bytes);
    ASSERT_TRUE(a && r);
    // "flags" is a list of names, or null for none.
    auto flag = [&](const char* f) {
      const Json& flags = obj["flags"];
      if (flags.is_null()) return false;
      for (const Json& name : flags.array())
        if (name.str() == f) return true;
      return false;
    };
    EXPECT_EQ(a->compress() != key, flag("non_canonical_A"));
    EXPECT_EQ(r->compress() != r_bytes, flag("non_canonical_R"));
    EXPECT_EQ(a->mul_by_cofactor().is_identity(), flag("low_order_A"));
    EXPECT_EQ(r->mul_by_cofactor().is_identity(), flag("low_order_R"));
    EXPECT_EQ(has_torsion(key, *a), flag("low_order_component_A"));
    EXPECT_EQ(has_torsion(r_bytes, *r), flag("low_order_component_R"));

    // k over the bytes as given; "reencoded_k" vectors hold only with k
    // over the canonical re-encodings of A and R. The residue flag is
    // asserted where k is unambiguous.
    const Check as_given = check(key, msg, sig, false);
    if (flag("reencoded_k")) {
      // The wrong k only goes unnoticed when 8A is the identity.
      EXPECT_EQ(as_given.cofactored, flag("low_order_A"));
      EXPECT_TRUE(check(key, msg, sig, true).cofactored);
    } else {
      EXPECT_TRUE(as_given.cofactored);
      EXPECT_EQ(as_given.cofactorless, !flag("low_order_residue"));
    }
  }
}

// The speccheck cases: keys and nonce points all decode leniently, and their
// canonical re-encodings name the same points.
TEST(SignatureVectors, SpeccheckPointsDecode) {
  const Json doc = test_support::read_json_file("cases.json");
  const std::vector<Json>& objects = doc.array();
  ASSERT_EQ(objects.size(), 12u);
  for (const Json& obj : objects) {
    const Bytes32 key = ed25519_test::bytes32(obj["pub_key"].str());
    const Bytes32 r = first32(test_support::from_hex(obj["signature"].str()));
    for (const Bytes32& enc : {key, r}) {
      const auto p = Point::decompress_vartime(enc);
      ASSERT_TRUE(p) << hex(enc);
      EXPECT_EQ(*Point::decompress_vartime(p->compress()), *p);
    }
  }
}

}  // namespace
