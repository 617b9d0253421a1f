// SPDX-License-Identifier: MIT
// The layer's own field arithmetic against a plain 4x64-bit reference, with
// inputs at the magnitude bounds that the group formulas rely on.
#include "crypto/secp256k1/field.h"

#include <gtest/gtest.h>

#include <array>

#include "crypto/secp256k1/group.h"
#include "crypto/secp256k1/helpers.h"
#include "support/words.h"

namespace {

using namespace crypto::secp256k1::detail;
using U = std::array<std::uint64_t, 4>;  // least significant limb first

// Checks the five-limb Fe arithmetic against schoolbook arithmetic on four 64-bit limbs. A test
// builds its inputs with from_value or at_bound, runs the operation, turns the result back into an
// integer with value_of and compares it with mul_ref or add_ref on the same integers. These three
// end in reduce, so both sides of a comparison lie in 0..p-1 however the Fe was represented. That
// also hides whether an Fe was fully reduced, so the normalisation tests look at limbs or bytes as
// well.
constexpr U kP = {0xFFFFFFFEFFFFFC2F, 0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF,
                  0xFFFFFFFFFFFFFFFF};

// Compares from the most significant limb down. Equality counts as true so that reduce takes p
// itself to 0.
bool geq(const U& a, const U& b) {
  for (std::size_t i = 4; i-- > 0;)
    if (a[i] != b[i]) return a[i] > b[i];
  return true;
}

U sub(const U& a, const U& b) {
  U r;
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < 4; ++i)
    r[i] = test_support::sub_borrow(a[i], b[i], borrow);
  return r;
}

using Wide = std::array<std::uint64_t, 8>;

// w += v·2^(64·at), carrying upwards (v a two-word value).
void add_at(Wide& w, std::size_t at, test_support::Words2 v) {
  std::uint64_t carry = 0;
  for (std::size_t j = at; j < w.size(); ++j) {
    const std::uint64_t add = j == at ? v.lo : j == at + 1 ? v.hi : 0;
    w[j] = test_support::add_carry(w[j], add, carry);
  }
  EXPECT_EQ(carry, 0u);
}
void add_at(Wide& w, std::size_t at, std::uint64_t v) {
  add_at(w, at, test_support::Words2{v, 0});
}

// The limb layout of this build (util/limbs.h): limbs of kBits bits, the
// top one of kTopBits, and the masks of their magnitude-1 bounds.
using Limb = std::remove_cvref_t<decltype(Fe{}.n[0])>;
constexpr std::size_t kLimbs = sizeof(Fe{}.n) / sizeof(Limb);
constexpr unsigned kBits = kLimbs == 10 ? 26 : 52;
constexpr unsigned kTopBits = 256 - kBits * (kLimbs - 1);
constexpr std::uint64_t kLowMask = (std::uint64_t{1} << kBits) - 1;
constexpr std::uint64_t kTopMask = (std::uint64_t{1} << kTopBits) - 1;

// The raw limbs of a value below 2^256 (not reduced), magnitude m.
Fe raw_of(const U& v, int m) {
  Fe r{};
  for (std::size_t i = 0; i < kLimbs; ++i) {
    const std::size_t bit = kBits * i, word = bit / 64, shift = bit % 64;
    std::uint64_t x = v[word] >> shift;
    if (shift != 0 && word + 1 < 4) x |= v[word + 1] << (64 - shift);
    r.n[i] = static_cast<Limb>(x & (i + 1 < kLimbs ? kLowMask : kTopMask));
  }
  fe_set_magnitude(r, m, false);
  return r;
}

// x mod p, folding 2^256 = 2^32 + 977 until nothing is left above 2^256.
U reduce(Wide w) {
  for (int round = 0; round < 3; ++round) {
    Wide next{};
    for (std::size_t i = 0; i < 4; ++i) next[i] = w[i];
    for (std::size_t i = 0; i < 4; ++i)
      add_at(next, i, test_support::mul_add(w[4 + i], 0x1000003D1ULL));
    w = next;
  }
  EXPECT_TRUE(w[4] == 0 && w[5] == 0 && w[6] == 0 && w[7] == 0);
  U r = {w[0], w[1], w[2], w[3]};
  while (geq(r, kP)) r = sub(r, kP);
  return r;
}

U mul_ref(const U& a, const U& b) {
  Wide w{};
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = 0; j < 4; ++j)
      add_at(w, i + j, test_support::mul_add(a[i], b[j]));
  return reduce(w);
}

U add_ref(const U& a, const U& b) {
  Wide w{};
  for (std::size_t i = 0; i < 4; ++i) {
    add_at(w, i, a[i]);
    add_at(w, i, b[i]);
  }
  return reduce(w);
}

// The integer an element stands for (any magnitude), reduced mod p.
U value_of(const Fe& a) {
  Wide w{};
  for (std::size_t i = 0; i < kLimbs; ++i) {
    const std::size_t bit = kBits * i, shift = bit % 64;
    const std::uint64_t limb = a.n[i];
    add_at(w, bit / 64,
           test_support::Words2{limb << shift,
                                shift == 0 ? 0 : limb >> (64 - shift)});
  }
  return reduce(w);
}

std::array<std::uint8_t, 32> be_of(const U& v) {
  std::array<std::uint8_t, 32> be;
  for (std::size_t i = 0; i < 32; ++i)
    be[31 - i] = static_cast<std::uint8_t>(v[i / 8] >> (8 * (i % 8)));
  return be;
}

// Needs v below p: fe_set_b32 returns 0 from p up, which fails the expectation here.
Fe from_value(const U& v) {
  const auto be = be_of(v);
  Fe r;
  EXPECT_EQ(fe_set_b32(r, be.data()), 1u);
  return r;
}

// An element of magnitude m whose limbs sit at (or near) their bounds: the
// represented value is whatever they add up to.
Fe at_bound(int m, std::uint64_t jitter) {
  Fe r;
  const auto k = 2 * static_cast<std::uint64_t>(m);
  for (std::size_t i = 0; i < kLimbs; ++i)
    r.n[i] = static_cast<Limb>((i + 1 < kLimbs ? kLowMask : kTopMask) * k -
                               ((jitter >> (i % 5)) & 1));
  fe_set_magnitude(r, m, false);
  return r;
}

class FieldTest : public testing::Test {
 protected:
  // The eight-byte groups that edgy_bytes32 forces to 0 or 0xff land on whole limbs of v. All ones
  // is above p and comes out as 0x1000003D0. Zero is possible, so tests of inverses must skip it.
  U random_value() {
    auto b = rng_.edgy_bytes32();
    U v{};
    for (std::size_t i = 0; i < 32; ++i)
      v[i / 8] |= std::uint64_t{b[31 - i]} << (8 * (i % 8));
    while (geq(v, kP)) v = sub(v, kP);
    return v;
  }
  secp_test::TestRng rng_;
};

TEST_F(FieldTest, ProductsSquaresAndSumsMatchTheReference) {
  const std::vector<U> edges = {{0, 0, 0, 0},
                                {1, 0, 0, 0},
                                sub(kP, {1, 0, 0, 0}),
                                sub(kP, {2, 0, 0, 0}),
                                {0, 0, 0, 0x8000000000000000},
                                {0x1000003D1, 0, 0, 0}};
  std::vector<U> values = edges;
  for (int i = 0; i < 200; ++i) values.push_back(random_value());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const U& a = values[i];
    // There are 206 values and 7 is coprime to 206, so each value serves as b exactly once. The
    // first pair is 0 and p - 2.
    const U& b = values[(i * 7 + 3) % values.size()];
    const Fe fa = from_value(a), fb = from_value(b);
    Fe prod, sq, sum = fa;
    fe_mul(prod, fa, fb);
    fe_sqr(sq, fa);
    fe_add(sum, fb);
    EXPECT_EQ(value_of(prod), mul_ref(a, b));
    EXPECT_EQ(value_of(sq), mul_ref(a, a));
    EXPECT_EQ(value_of(sum), add_ref(a, b));
  }
}

TEST_F(FieldTest, OperationsAtTheMagnitudeBoundsStayExact) {
  // Products take magnitude 8; negation and normalisation must survive
  // whatever the formulas feed them.
  for (std::uint64_t jitter = 0; jitter < 32; ++jitter) {
    const Fe a = at_bound(8, jitter), b = at_bound(8, ~jitter);
    Fe prod, sq;
    fe_mul(prod, a, b);
    fe_sqr(sq, a);
    EXPECT_EQ(value_of(prod), mul_ref(value_of(a), value_of(b)));
    EXPECT_EQ(value_of(sq), mul_ref(value_of(a), value_of(a)));
    // Up to the largest magnitude of the layout (a negation adds one).
    for (int m : {1, 7, 15, kFeMaxMagnitude - 1}) {
      const Fe c = at_bound(m, jitter);
      Fe neg;
      fe_negate(neg, c, m);
      EXPECT_EQ(add_ref(value_of(neg), value_of(c)), (U{0, 0, 0, 0})) << m;
      if (2 * m + 1 <= kFeMaxMagnitude) {
        Fe sum = neg;
        fe_add(sum, c);
        EXPECT_EQ(fe_normalizes_to_zero(sum), 1u) << m;
      }
      Fe full = c;
      fe_normalize(full);
      EXPECT_EQ(value_of(full), value_of(c));
      Fe weak = c;
      fe_normalize_weak(weak);
      EXPECT_EQ(value_of(weak), value_of(c));
      std::array<std::uint8_t, 32> out;
      fe_get_b32(out.data(), full);
      Fe back;
      EXPECT_EQ(fe_set_b32(back, out.data()), 1u);
      EXPECT_EQ(fe_equal(back, full), 1u);
    }
  }
}

TEST_F(FieldTest, ZeroTestsInverseAndTheCanonicalRange) {
  // p itself and 2p in raw limbs are zero; p - 1 and 1 are not.
  const Fe p_raw = raw_of(kP, 1);
  EXPECT_EQ(fe_normalizes_to_zero(p_raw), 1u);
  Fe two_p = p_raw;
  fe_add(two_p, p_raw);
  EXPECT_EQ(fe_normalizes_to_zero(two_p), 1u);
  EXPECT_EQ(fe_normalizes_to_zero(fe_from_int(0)), 1u);
  EXPECT_EQ(fe_normalizes_to_zero(fe_from_int(1)), 0u);
  EXPECT_EQ(fe_normalizes_to_zero(from_value(sub(kP, {1, 0, 0, 0}))), 0u);
  Fe p_full = p_raw;
  fe_normalize(p_full);
  EXPECT_EQ(value_of(p_full), (U{0, 0, 0, 0}));
  for (const Limb limb : p_full.n) EXPECT_EQ(limb, 0u);

  // set_b32 refuses exactly the values from p up.
  std::array<std::uint8_t, 32> be{};
  be.fill(0xFF);
  Fe f;
  EXPECT_EQ(fe_set_b32(f, be.data()), 0u);
  const U below = sub(kP, {1, 0, 0, 0});
  be = be_of(kP);
  EXPECT_EQ(fe_set_b32(f, be.data()), 0u);  // p
  be[31] = static_cast<std::uint8_t>(be[31] - 1);
  EXPECT_EQ(fe_set_b32(f, be.data()), 1u);  // p - 1
  EXPECT_EQ(value_of(f), below);

  for (int i = 0; i < 50; ++i) {
    const U a = i == 0 ? U{1, 0, 0, 0} : i == 1 ? below : random_value();
    if (a == U{0, 0, 0, 0}) continue;
    Fe inv;
    fe_inv(inv, from_value(a));
    EXPECT_EQ(mul_ref(value_of(inv), a), (U{1, 0, 0, 0}));
  }
  Fe inv0;
  fe_inv(inv0, fe_from_int(0));
  EXPECT_EQ(fe_normalizes_to_zero(inv0), 1u);
  fe_inv_vartime(inv0, p_raw);  // p itself is zero too
  EXPECT_EQ(fe_normalizes_to_zero(inv0), 1u);
}

TEST_F(FieldTest, ConstantTimeAndVariableTimeInversesAgree) {
  // Unreduced inputs too (p + 5 in raw limbs, limbs at their bounds), and
  // values whose 62-bit limbs are sparse or full.
  Fe p_plus_5 = raw_of(kP, 2);
  p_plus_5.n[0] += 5;
  std::vector<Fe> inputs = {fe_from_int(1),
                            fe_from_int(2),
                            p_plus_5,
                            from_value(sub(kP, {1, 0, 0, 0})),
                            from_value({0, 0, 0, 0x4000000000000000}),
                            from_value({0x3FFFFFFFFFFFFFFF, 0, 0, 0}),
                            at_bound(8, 0),
                            at_bound(8, 31)};
  for (int i = 0; i < 2000; ++i) inputs.push_back(from_value(random_value()));
  for (const Fe& a : inputs) {
    if (fe_normalizes_to_zero(a)) continue;
    Fe want, got;
    fe_inv(want, a);
    fe_inv_vartime(got, a);
    EXPECT_EQ(value_of(got), value_of(want));
    EXPECT_EQ(mul_ref(value_of(got), value_of(a)), (U{1, 0, 0, 0}));
  }
}

TEST_F(FieldTest, ConditionalMoveAndBetaIsACubeRootOfUnity) {
  const Fe a = from_value(random_value()), b = from_value(random_value());
  Fe r = a;
  fe_cmov(r, b, 0);
  EXPECT_EQ(fe_equal(r, a), 1u);
  fe_cmov(r, b, 1);
  EXPECT_EQ(fe_equal(r, b), 1u);
  // A cube of 1 together with a value other than 1 shows that the order is exactly 3.
  Fe b2, b3;
  fe_sqr(b2, kBeta);
  fe_mul(b3, b2, kBeta);
  fe_normalize(b3);
  EXPECT_EQ(fe_equal(b3, fe_from_int(1)), 1u);
  Fe b1 = kBeta;
  fe_normalize(b1);
  EXPECT_EQ(fe_equal(b1, fe_from_int(1)), 0u);
}

}  // namespace
