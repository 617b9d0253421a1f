// Published Ed25519 vectors, checked with this layer's arithmetic: key
// derivation, the verification equation (cofactored and cofactorless), and
// the decoding flags of the edge-case suites.
#include <gtest/gtest.h>
#include <sodium.h>

#include <map>
#include <regex>
#include <sstream>
#include <vector>

#include "crypto/ed25519/point.h"
#include "ed25519_test_util.h"

namespace {

using crypto::ed25519::base_vartime_table;
using crypto::ed25519::mul_base;
using ed25519_test::Bytes32;
using ed25519_test::hex;
using ed25519_test::json_field;
using ed25519_test::json_has_flag;
using ed25519_test::json_objects;
using ed25519_test::Point;
using ed25519_test::Scalar;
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
  for (const std::string& obj :
       json_objects(test_support::read_vector_file("rfc8032_ed25519.json")))
    out.push_back({*json_field(obj, "name"),
                   test_support::from_hex(*json_field(obj, "secret_key")),
                   test_support::from_hex(*json_field(obj, "public_key")),
                   test_support::from_hex(*json_field(obj, "message")),
                   test_support::from_hex(*json_field(obj, "signature"))});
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
  const std::string text = test_support::read_vector_file("ed25519_test.json");
  static const std::regex token(
      R"re("(pk|msg|sig|result|tcId)"\s*:\s*"?([^",]*)"?)re");
  std::string pk, msg, sig, id;
  int seen = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), token);
       it != std::sregex_iterator(); ++it) {
    const std::string key = (*it)[1], val = (*it)[2];
    if (key == "pk") pk = val;
    if (key == "tcId") id = val;
    if (key == "msg") msg = val;
    if (key == "sig") sig = val;
    if (key != "result") continue;
    ++seen;
    const Check c =
        check(ed25519_test::bytes32(pk), test_support::from_hex(msg),
              test_support::from_hex(sig));
    const bool valid = c.canonical && c.cofactored;
    EXPECT_EQ(valid, val == "valid") << "tcId " << id;
    if (c.canonical) {
      EXPECT_EQ(c.cofactored, c.cofactorless) << "tcId " << id;
    }
  }
  EXPECT_EQ(seen, 151);
}

// C2SP/CCTV: every A and R decodes under the lenient rule; the flags say
// which are non-canonical, of small order or with a torsion component, which
// need k over re-encoded points, and whether the cofactorless equation fails.
TEST(SignatureVectors, CctvEdgeCases) {
  const auto objects =
      json_objects(test_support::read_vector_file("ed25519vectors.json"));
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
  for (const std::string& obj : objects) {
    const std::string number = *json_field(obj, "number");
    SCOPED_TRACE("vector " + number);
    const Bytes32 key = ed25519_test::bytes32(*json_field(obj, "key"));
    const Bytes sig = test_support::from_hex(*json_field(obj, "sig"));
    const std::string msg_text = *json_field(obj, "msg");
    const Bytes msg(msg_text.begin(), msg_text.end());
    const Bytes32 r_bytes = first32(sig);

    const auto a = Point::decompress_vartime(key);
    const auto r = Point::decompress_vartime(r_bytes);
    ASSERT_TRUE(a && r);
    auto flag = [&](const char* f) { return json_has_flag(obj, f); };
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
  const auto objects =
      json_objects(test_support::read_vector_file("cases.json"));
  ASSERT_EQ(objects.size(), 12u);
  for (const std::string& obj : objects) {
    const Bytes32 key = ed25519_test::bytes32(*json_field(obj, "pub_key"));
    const Bytes32 r =
        first32(test_support::from_hex(*json_field(obj, "signature")));
    for (const Bytes32& enc : {key, r}) {
      const auto p = Point::decompress_vartime(enc);
      ASSERT_TRUE(p) << hex(enc);
      EXPECT_EQ(*Point::decompress_vartime(p->compress()), *p);
    }
  }
}

}  // namespace
