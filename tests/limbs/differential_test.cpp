// SPDX-License-Identifier: MIT
// The two limb sizes of the portable arithmetic (util/limbs.h) against each
// other on random and edge inputs, result by result, and the scalars of both
// against libsecp256k1. The seed is printed; QUORV_TEST_SEED replays it.
#include <gtest/gtest.h>
#include <secp256k1.h>

#include <array>
#include <cstdint>
#include <random>

#include "crypto/secp256k1/context.h"
#include "limbs/limb_ops.h"
#include "support/vectors.h"

namespace {

using limb_ops::Bytes;

// Values where carries and reductions go wrong: random bytes with whole
// 32-bit words forced to 0 or all ones now and then, and the edges of both
// moduli (p - 1, p, p + 1 and 2^255 - 1 little-endian for Ed25519; p - 1,
// p, n - 1, n, 2^256 - 1 big-endian for secp256k1).
class Inputs {
 public:
  Inputs() : rng_(test_support::test_seed()) {}

  Bytes random() {
    Bytes out;
    for (std::size_t i = 0; i < 32; i += 4) {
      const std::uint64_t w = rng_(), pick = w >> 61;
      for (std::size_t j = 0; j < 4; ++j)
        out[i + j] = static_cast<std::uint8_t>(pick == 0   ? 0x00
                                               : pick == 1 ? 0xff
                                                           : w >> (8 * j));
    }
    return out;
  }

  static std::vector<Bytes> ed25519_edges() {
    return {
        le("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),
        le("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),
        le("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),
        le("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),
        le("0000000000000000000000000000000000000000000000000000000000000000"),
        le("0100000000000000000000000000000000000000000000000000000000000000")};
  }
  static std::vector<Bytes> secp256k1_edges() {
    return {
        le("fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2e"),
        le("fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2f"),
        le("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140"),
        le("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141"),
        le("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"),
        le("0000000000000000000000000000000000000000000000000000000000000000"),
        le("0000000000000000000000000000000000000000000000000000000000000001")};
  }

 private:
  static Bytes le(const char* hex) {
    const auto v = test_support::from_hex(hex);
    Bytes b;
    std::copy(v.begin(), v.end(), b.begin());
    return b;
  }
  std::mt19937_64 rng_;
};

// The pairs: every edge with every edge, then random ones.
template <class F>
void for_pairs(const std::vector<Bytes>& edges, Inputs& in, int randoms, F f) {
  for (const Bytes& a : edges)
    for (const Bytes& b : edges) f(a, b);
  for (int i = 0; i < randoms; ++i) f(in.random(), in.random());
}

std::string hex(const Bytes& b) { return test_support::to_hex(b); }

TEST(LimbSizes, Ed25519FieldAgrees) {
  Inputs in;
  for_pairs(Inputs::ed25519_edges(), in, 3000,
            [](const Bytes& a, const Bytes& b) {
              const auto r32 = limb_ops::limb32::ed25519_field(a, b);
              const auto r64 = limb_ops::limb64::ed25519_field(a, b);
              ASSERT_TRUE(r32 == r64)
                  << "a=" << hex(a) << " b=" << hex(b) << "\n mul "
                  << hex(r32.mul) << " / " << hex(r64.mul) << "\n chain "
                  << hex(r32.chain) << " / " << hex(r64.chain);
            });
}

TEST(LimbSizes, Secp256k1FieldAgrees) {
  Inputs in;
  for_pairs(Inputs::secp256k1_edges(), in, 3000,
            [](const Bytes& a, const Bytes& b) {
              const auto r32 = limb_ops::limb32::secp256k1_field(a, b);
              const auto r64 = limb_ops::limb64::secp256k1_field(a, b);
              ASSERT_TRUE(r32 == r64)
                  << "a=" << hex(a) << " b=" << hex(b) << "\n mul "
                  << hex(r32.mul) << " / " << hex(r64.mul) << "\n inv "
                  << hex(r32.inv) << " / " << hex(r64.inv) << "\n chain "
                  << hex(r32.chain) << " / " << hex(r64.chain);
            });
}

// Both limb sizes against each other and against libsecp256k1's own scalar
// arithmetic (its secret-key tweaks: a·b, a + b, -a mod n).
TEST(LimbSizes, Secp256k1ScalarsAgreeWithEachOtherAndLibsecp256k1) {
  const secp256k1_context* ctx = crypto::secp256k1::detail::context();
  Inputs in;
  for_pairs(
      Inputs::secp256k1_edges(), in, 3000,
      [ctx](const Bytes& a, const Bytes& b) {
        const auto r32 = limb_ops::limb32::secp256k1_scalar(a, b);
        const auto r64 = limb_ops::limb64::secp256k1_scalar(a, b);
        ASSERT_TRUE(r32 == r64) << "a=" << hex(a) << " b=" << hex(b);
        const Bytes rb = limb_ops::limb64::secp256k1_scalar(b, a).a;
        const Bytes zero{};
        // The tweaks refuse zero and values from n up: reduced inputs,
        // and zero results checked apart.
        if (r32.a == zero || rb == zero) {
          EXPECT_EQ(r32.mul, zero);
          return;
        }
        Bytes mul = r32.a, add = r32.a, neg = r32.a;
        ASSERT_EQ(secp256k1_ec_seckey_tweak_mul(ctx, mul.data(), rb.data()), 1);
        EXPECT_EQ(hex(r32.mul), hex(mul)) << "a=" << hex(a) << " b=" << hex(b);
        ASSERT_EQ(secp256k1_ec_seckey_negate(ctx, neg.data()), 1);
        EXPECT_EQ(hex(r32.neg), hex(neg));
        if (secp256k1_ec_seckey_tweak_add(ctx, add.data(), rb.data()) == 1)
          EXPECT_EQ(hex(r32.add), hex(add));
        else
          EXPECT_EQ(r32.add, zero);  // a + b = n
      });
}

}  // namespace
