// SPDX-License-Identifier: MIT
#include "crypto/secp256k1/scalar.h"

#include <secp256k1.h>

#include <vector>

#include "crypto/secp256k1/context.h"
#include "crypto/secp256k1/helpers.h"

namespace {

using crypto::secp256k1::NonZeroScalar;
using crypto::secp256k1::Scalar;
using crypto::secp256k1::detail::context;
using secp_test::fixed_hex;
using secp_test::hex;
using Bytes32 = std::array<std::uint8_t, 32>;

// Checks scalar decoding, arithmetic, comparison and selection, mostly against libsecp256k1. The
// reference helpers return big-endian bytes, and one shared check compares them with the operators
// for edge values, rare carry cases and random operands. Those helpers themselves encode operands
// with to_bytes and, for subtraction, decode with from_bytes_reduced, so the decoding tests matter
// to the rest: they pin both functions to fixed strings and to a separate bytewise subtraction.
// The constant here is the group order n, which that subtraction uses.
const char* const kN =
    "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";

// libsecp256k1's own scalar arithmetic, reached through the secret-key
// tweaks. They refuse zero operands and zero results, so the zero cases are
// answered from the definitions (0 + b = b, 0·b = 0, -0 = 0).
Bytes32 lib_add(const Scalar& a, const Scalar& b) {
  // Only a needs this branch: it plays the secret key, which may not be zero, while a zero tweak
  // is accepted and leaves the key unchanged.
  if (a.is_zero()) return b.to_bytes();
  Bytes32 r = a.to_bytes();
  const Bytes32 t = b.to_bytes();
  // For a = 1 and b = n - 1 the sum is n, which is 0 mod n and no valid secret key, so the call
  // fails and zero is returned explicitly.
  if (secp256k1_ec_seckey_tweak_add(context(), r.data(), t.data()) != 1)
    return Bytes32{};  // the sum is zero (the tweak itself is below n)
  return r;
}

Bytes32 lib_neg(const Scalar& a) {
  if (a.is_zero()) return Bytes32{};
  Bytes32 r = a.to_bytes();
  // A non-fatal check, because the fatal ASSERT macros cannot be used in a function that returns a
  // value.
  EXPECT_EQ(secp256k1_ec_seckey_negate(context(), r.data()), 1);
  return r;
}

Bytes32 lib_mul(const Scalar& a, const Scalar& b) {
  if (a.is_zero() || b.is_zero()) return Bytes32{};
  Bytes32 r = a.to_bytes();
  const Bytes32 t = b.to_bytes();
  // This must succeed: n is prime, so the product of two non-zero scalars is never zero mod n.
  EXPECT_EQ(secp256k1_ec_seckey_tweak_mul(context(), r.data(), t.data()), 1);
  return r;
}

Bytes32 lib_sub(const Scalar& a, const Scalar& b) {
  // Computes a - b as a + (n - b). The negation is already below n, so decoding it changes
  // nothing, and b = 0 simply passes through as zero.
  return lib_add(a, Scalar::from_bytes_reduced(lib_neg(b)));
}

// Big-endian 256-bit x - y (x >= y), for reference reductions.
Bytes32 sub_be(const Bytes32& x, const Bytes32& y) {
  Bytes32 r;
  int borrow = 0;
  // Runs from the last byte, the least significant one, so that each borrow reaches the next
  // higher byte.
  for (int i = 31; i >= 0; --i) {
    // d lies between -256 and 255. For 0 - 1 it is -1, so the borrow becomes 1 and the stored byte
    // is -1 + 256 = 255; for 0 - 255 - 1 it is -256 and the stored byte is 0. With x >= y no
    // borrow is left at the end.
    const int d = x[static_cast<std::size_t>(i)] -
                  y[static_cast<std::size_t>(i)] - borrow;
    borrow = d < 0;
    r[static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(d + 256 * borrow);
  }
  return r;
}

struct Reduction {
  const char* input;
  const char* reduced;
  // True if the input is below n, in which case the checked decoder must accept it and reduced
  // equals input.
  bool canonical;
};

// The boundary values of the 32-byte decoders.
TEST(ScalarTest, DecodeAtTheBoundaries) {
  // Zero, one and n - 1 stay as they are, n and n + 1 wrap to 0 and 1, and the largest input,
  // 2^256 - 1, leaves 2^256 - 1 - n.
  const Reduction cases[] = {
      {"0000000000000000000000000000000000000000000000000000000000000000",
       "0000000000000000000000000000000000000000000000000000000000000000",
       true},
      {"0000000000000000000000000000000000000000000000000000000000000001",
       "0000000000000000000000000000000000000000000000000000000000000001",
       true},
      {"fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140",
       "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140",
       true},
      {"fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141",
       "0000000000000000000000000000000000000000000000000000000000000000",
       false},
      {"fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364142",
       "0000000000000000000000000000000000000000000000000000000000000001",
       false},
      {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
       "000000000000000000000000000000014551231950b75fc4402da1732fc9bebe",
       false},
  };
  for (const auto& c : cases) {
    const auto in = fixed_hex<32>(c.input);
    EXPECT_EQ(hex(Scalar::from_bytes_reduced(in).to_bytes()), c.reduced)
        << c.input;
    const auto checked = Scalar::from_bytes_checked(in);
    ASSERT_EQ(checked.has_value(), c.canonical) << c.input;
    if (checked) {
      EXPECT_EQ(hex(checked->to_bytes()), c.input);
    }
  }
}

TEST(ScalarTest, RandomDecodesAgreeWithLibsecp256k1) {
  secp_test::TestRng rng;
  const auto n = fixed_hex<32>(kN);
  int above = 0;
  for (int i = 0; i < 2000; ++i) {
    auto in = rng.bytes32();
    // Top 15 bytes 0xff and byte 15 0xfe put about one in four of these
    // draws at or above n, and the rest just below it.
    if (i % 2 == 0) {
      for (std::size_t j = 0; j < 15; ++j) in[j] = 0xff;
      in[15] = 0xfe;
    }
    // A secret key is valid from 1 to n - 1, whereas the checked decoder also takes zero, hence
    // the separate zero test.
    const bool valid_key =
        secp256k1_ec_seckey_verify(context(), in.data()) == 1;
    const bool is_zero = in == Bytes32{};
    const auto checked = Scalar::from_bytes_checked(in);
    ASSERT_EQ(checked.has_value(), valid_key || is_zero) << hex(in);
    // One subtraction is a full reduction here, because any 32-byte value is below 2^256 and so
    // below 2n.
    const Bytes32 want = checked ? in : sub_be(in, n);
    above += checked ? 0 : 1;
    ASSERT_EQ(hex(Scalar::from_bytes_reduced(in).to_bytes()), hex(want));
  }
  // Half of the 2000 draws are shaped, and about a quarter of those 1000 reach n, so roughly 250
  // are expected; 150 leaves room for chance.
  EXPECT_GT(above, 150);
}

std::vector<Scalar> edge_scalars() {
  std::vector<Scalar> v;
  // The two values that start with 7f and end in a0 and a1 are (n - 1)/2 and (n + 1)/2, so
  // doubling them gives n - 1 and, after a wrap, 1. The one ending in bebf is 2^256 - n, the
  // amount that a carry out of 256 bits is worth mod n. The last three are not below n, so they
  // enter the list reduced, the first two as further copies of 0 and 1.
  for (const char* h : {
           "0000000000000000000000000000000000000000000000000000000000000000",
           "0000000000000000000000000000000000000000000000000000000000000001",
           "0000000000000000000000000000000000000000000000000000000000000002",
           "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140",
           "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd036413f",
           "7fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a0",
           "7fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a1",
           "8000000000000000000000000000000000000000000000000000000000000000",
           "000000000000000000000000000000014551231950b75fc4402da1732fc9bebf",
           "0000000000000000000000000000000100000000000000000000000000000000",
           "000000000000000000000000000000000000000000000000ffffffffffffffff",
           "ffffffffffffffffffffffffffffffff00000000000000000000000000000000",
           "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141",
           "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364142",
           "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
       })
    v.push_back(Scalar::from_bytes_reduced(fixed_hex<32>(h)));
  return v;
}

void expect_ops_agree(const Scalar& a, const Scalar& b) {
  const std::string ctx = hex(a.to_bytes()) + " , " + hex(b.to_bytes());
  EXPECT_EQ(hex((a + b).to_bytes()), hex(lib_add(a, b))) << "add " << ctx;
  EXPECT_EQ(hex((a - b).to_bytes()), hex(lib_sub(a, b))) << "sub " << ctx;
  EXPECT_EQ(hex((a * b).to_bytes()), hex(lib_mul(a, b))) << "mul " << ctx;
  EXPECT_EQ(hex((-a).to_bytes()), hex(lib_neg(a))) << "neg " << ctx;
  // Each scalar has a single encoding below n, so equality of values and equality of bytes must
  // coincide.
  EXPECT_EQ(a == b, a.to_bytes() == b.to_bytes()) << "eq " << ctx;
  EXPECT_EQ(a.is_zero(), a.to_bytes() == Bytes32{}) << "is_zero " << ctx;
}

TEST(ScalarTest, EdgeValuesAgreeWithLibsecp256k1) {
  const auto edges = edge_scalars();
  // Every ordered pair is run, so each difference is taken both ways and each value also meets
  // itself, where a - b must be zero.
  for (const auto& a : edges)
    for (const auto& b : edges) expect_ops_agree(a, b);
}

// Pairs whose product reduces to a small value (between 2^256 - n and twice
// that), found by search: for them the last fold of the 512-bit product
// carries past 2^256, a path that random operands reach with probability
// about 2^-123.
TEST(ScalarTest, ProductsWhoseLastFoldCarries) {
  const std::pair<const char*, const char*> pairs[] = {
      {"dc3bf364eb8ac8ce8a245e6b33138131c541013d0326324dfb695ffb3a1890c8",
       "f76300f3e9775a25f26973753c2a850a6e67a2cce1bec7a36952e88e903858a9"},
      {"e65150b566fec086df2296509cb471a55349da4804673b757ff2e341810d2e31",
       "f27485083a4280b7223b088ae241420a542ef7f28aa80bbbe13a40c40223b95a"},
      {"f0d3fa5c56c11669a4ba316193090287a6ea2981172a401272a9b8a4c0d76561",
       "ce4753ecbc35f80b0659fb02bc806930b0c8ff1b9798644b03b1756563ea590a"},
  };
  for (const auto& [a, b] : pairs) {
    const Scalar sa = secp_test::scalar(a), sb = secp_test::scalar(b);
    expect_ops_agree(sa, sb);
    // The swapped order feeds the factors to the multiplication the other way round, though the
    // product is the same.
    expect_ops_agree(sb, sa);
  }
}

TEST(ScalarTest, RandomValuesAgreeWithLibsecp256k1) {
  secp_test::TestRng rng;
  const auto edges = edge_scalars();
  for (int i = 0; i < 3000; ++i) {
    const Scalar a = rng.scalar();
    // Every third round takes b from the edge list, so that boundary values also meet random
    // partners.
    const Scalar b =
        i % 3 == 0 ? edges[static_cast<std::size_t>(rng.next() % edges.size())]
                   : rng.scalar();
    expect_ops_agree(a, b);
    expect_ops_agree(b, a);
    // Leaves after the first failing round, so a broken operation does not report thousands of
    // mismatches.
    if (testing::Test::HasFailure()) return;
  }
}

TEST(ScalarTest, FixtureNegations) {
  // These cases carry a scalar d and no point; the expected value is its negation mod n.
  for (const auto& c :
       secp_test::points_fixtures()["valid"]["pointNegate"].array())
    EXPECT_EQ(hex((-secp_test::scalar(c["d"].str())).to_bytes()),
              c["expected"].str());
}

TEST(ScalarTest, SelectAndNonZero) {
  secp_test::TestRng rng;
  const Scalar a = rng.scalar(), b = rng.scalar();
  EXPECT_TRUE(Scalar::select(a, b, 0) == a);
  EXPECT_TRUE(Scalar::select(a, b, 1) == b);
  // 0x80 has its low bit clear, so a selection that looked at that bit alone would wrongly return
  // a.
  EXPECT_TRUE(Scalar::select(a, b, 0x80) == b);  // any non-zero choice
  EXPECT_TRUE(Scalar().is_zero());
  EXPECT_TRUE(Scalar::zero().is_zero());
  EXPECT_FALSE(Scalar::one().is_zero());
  EXPECT_EQ(hex(Scalar::one().to_bytes()),
            "0000000000000000000000000000000000000000000000000000000000000001");

  // Zero is refused at construction, which is what lets holders of a NonZeroScalar skip the zero
  // check.
  EXPECT_FALSE(NonZeroScalar::from(Scalar::zero()).has_value());
  const auto na = NonZeroScalar::from(Scalar::one());
  const auto nb = NonZeroScalar::from(-Scalar::one());
  // Fatal on failure, since both optionals are dereferenced from here on.
  ASSERT_TRUE(na && nb);
  EXPECT_TRUE(na->scalar() == Scalar::one());
  EXPECT_EQ(nb->to_bytes(), (-Scalar::one()).to_bytes());
  EXPECT_TRUE(NonZeroScalar::select(*na, *nb, 0) == *na);
  EXPECT_TRUE(NonZeroScalar::select(*na, *nb, 1) == *nb);
  EXPECT_FALSE(*na == *nb);
}

}  // namespace
