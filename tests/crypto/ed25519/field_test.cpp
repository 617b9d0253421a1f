// SPDX-License-Identifier: MIT
// The field layer against an independent, slow 256-bit reference.
#include "crypto/ed25519/field.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "support/vectors.h"
#include "support/words.h"

namespace {

using crypto::ed25519::Fe;
using crypto::ed25519::FeLoose;
using Bytes = std::array<std::uint8_t, 32>;

// ---- reference: integers mod p in four 64-bit words -----------------------

using test_support::add_carry;
using test_support::mul_add;
using test_support::sub_borrow;
using U256 = std::array<std::uint64_t, 4>;

// Compares field arithmetic with a slow reference that keeps residues in four 64-bit words, least
// significant first and below p = 2^255 - 19. An operand goes two ways, through the operation
// under test and through value(), which reads the raw limbs and feeds the matching ref_ function;
// the two results meet as hex. Operands sit at the limb bounds or come from generators seeded with
// the test seed, altered per test so that the streams differ. Constants, square roots and
// selection are checked by identities instead.
constexpr U256 kP = {0xffffffffffffffed, 0xffffffffffffffff, 0xffffffffffffffff,
                     0x7fffffffffffffff};

// The highest unequal word decides. Equal numbers count as a >= b, which is what makes reduce turn
// p itself into 0.
bool geq(const U256& a, const U256& b) {
  for (std::size_t i = 4; i-- > 0;)
    if (a[i] != b[i]) return a[i] > b[i];
  return true;
}

U256 sub_words(const U256& a, const U256& b) {
  U256 r;
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < 4; ++i) r[i] = sub_borrow(a[i], b[i], borrow);
  return r;
}

// Reduces w[0..n) (little-endian words) mod p by folding 2^256 = 38.
U256 reduce(std::vector<std::uint64_t> w) {
  while (w.size() > 4) {
    std::vector<std::uint64_t> r(w.begin(), w.begin() + 4);
    r.resize(w.size() - 4 + 5, 0);
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < r.size(); ++i) {
      const auto t = mul_add(i + 4 < w.size() ? w[i + 4] : 0, 38, r[i], carry);
      r[i] = t.lo;
      carry = t.hi;
    }
    while (r.size() > 4 && r.back() == 0) r.pop_back();
    w = r;
  }
  U256 a = {w[0], w[1], w[2], w[3]};
  while (geq(a, kP)) a = sub_words(a, kP);
  return a;
}

U256 ref_add(const U256& a, const U256& b) {
  std::vector<std::uint64_t> w(5, 0);
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < 4; ++i) w[i] = add_carry(a[i], b[i], carry);
  w[4] = carry;
  return reduce(w);
}

U256 ref_sub(const U256& a, const U256& b) {
  // Adds p - b instead of subtracting. Reducing b first keeps p - b from borrowing; for b = 0 the
  // term is p, which the final reduction removes.
  return ref_add(a, sub_words(kP, reduce({b[0], b[1], b[2], b[3]})));
}

U256 ref_mul(const U256& a, const U256& b) {
  std::vector<std::uint64_t> w(8, 0);
  for (std::size_t i = 0; i < 4; ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const auto t = mul_add(a[i], b[j], w[i + j], carry);
      w[i + j] = t.lo;
      carry = t.hi;
    }
    w[i + 4] = carry;
  }
  return reduce(w);
}

U256 ref_pow(U256 a, const U256& e) {
  U256 r = {1, 0, 0, 0};
  // Goes from the low bit up; at step i, a holds the base to the power 2^i. For e = 5 the factors
  // taken are a and a^4.
  for (std::size_t i = 0; i < 256; ++i) {
    if ((e[i / 64] >> (i % 64)) & 1) r = ref_mul(r, a);
    a = ref_mul(a, a);
  }
  return r;
}

// ---- the limb layout of this build (util/limbs.h) -------------------------

constexpr std::size_t kLimbs = Fe::kLimbCount;
constexpr bool kLimb32 = kLimbs == 10;
// Limb i's bit offset: 51i, or alternately 26 and 25 bits a limb.
constexpr unsigned offset(std::size_t i) {
  return static_cast<unsigned>(kLimb32 ? (51 * i + 1) / 2 : 51 * i);
}
// The largest limbs a tight and a loose element may have (field.h).
constexpr std::uint64_t tight_max(std::size_t i) {
  if (!kLimb32) return (std::uint64_t{1} << 52) - 1;
  return i % 2 == 0 ? 0x43FFFFF : 0x21FFFFF;
}
constexpr std::uint64_t loose_max(std::size_t i) {
  if (!kLimb32) return (std::uint64_t{1} << 54) - 1;
  return i % 2 == 0 ? 0x87FFFFF : 0x43FFFFF;
}

// The value of limbs, sum l[i] 2^offset(i), mod p.
U256 ref_from_limbs(const Fe::Limbs& l) {
  U256 r = {0, 0, 0, 0};
  for (std::size_t i = 0; i < kLimbs; ++i) {
    U256 weight = {0, 0, 0, 0};
    weight[offset(i) / 64] = std::uint64_t{1} << (offset(i) % 64);
    r = ref_add(r, ref_mul(reduce({l[i], 0, 0, 0}), weight));
  }
  return r;
}

// Limbs given by f(i), as a tight or a loose element (the caller keeps them
// within the bound).
template <class F>
Fe::Limbs limbs_of(F f) {
  Fe::Limbs l;
  for (std::size_t i = 0; i < kLimbs; ++i) l[i] = static_cast<Fe::Limb>(f(i));
  return l;
}

// Writes little-endian bytes without reducing, so the result is canonical only because the ref_
// functions return values below p.
Bytes to_bytes(const U256& a) {
  Bytes out;
  for (std::size_t i = 0; i < 32; ++i)
    out[i] = static_cast<std::uint8_t>(a[i / 8] >> (8 * (i % 8)));
  return out;
}

// The reference value of an element, computed from its limbs (not through
// to_bytes, which is under test).
U256 value(const FeLoose& f) { return ref_from_limbs(f.limbs()); }
std::string hex(const Bytes& b) { return test_support::to_hex(b); }

constexpr std::uint64_t kM51 = (std::uint64_t{1} << 51) - 1;

// Tight operands at the edges: 0, 1, p-1, p, p+1, 2^255-1 (in limbs that
// are not reduced), all limbs at the largest tight value, every other one
// there, and a few random ones.
std::vector<Fe> tight_operands(std::mt19937_64& rng) {
  std::vector<Fe> v = {
      Fe::zero(),
      Fe::one(),
      Fe::from_radix51(kM51 - 19, kM51, kM51, kM51, kM51),  // p - 1
      Fe::from_radix51(kM51 - 18, kM51, kM51, kM51, kM51),  // p
      Fe::from_radix51(kM51 - 17, kM51, kM51, kM51, kM51),  // p + 1
      Fe::from_radix51(kM51, kM51, kM51, kM51, kM51),       // 2^255 - 1
      Fe::from_limbs(limbs_of(tight_max)),
      Fe::from_limbs(limbs_of(
          [](std::size_t i) { return i % 2 == 0 ? tight_max(i) : 0; })),
  };
  for (int i = 0; i < 24; ++i)
    v.push_back(Fe::from_limbs(
        limbs_of([&](std::size_t j) { return rng() % (tight_max(j) + 1); })));
  return v;
}

// A canonical element from random bytes.
Fe random_fe(std::mt19937_64& rng) {
  Bytes b;
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  b[31] &= 0x3f;  // below 2^254 < p
  return Fe::from_bytes(b);
}

TEST(Field, TightOperationsMatchReference) {
  std::mt19937_64 rng(test_support::test_seed());
  const auto ops = tight_operands(rng);
  for (const Fe& a : ops) {
    const U256 va = value(a);
    // Comes first because the other comparisons also go through to_bytes: if this one fails, their
    // failures say little about the operations.
    EXPECT_EQ(hex(a.to_bytes()), hex(to_bytes(va)));
    EXPECT_EQ(hex((-a).to_bytes()), hex(to_bytes(ref_sub({0, 0, 0, 0}, va))));
    EXPECT_EQ(hex(square(a).to_bytes()), hex(to_bytes(ref_mul(va, va))));
    EXPECT_EQ(hex(square2(a).carry().to_bytes()),
              hex(to_bytes(ref_add(ref_mul(va, va), ref_mul(va, va)))));
    // Runs over ordered pairs, an element with itself included, so that a - b is met in both
    // directions and with a zero result.
    for (const Fe& b : ops) {
      const U256 vb = value(b);
      ASSERT_EQ(hex((a * b).to_bytes()), hex(to_bytes(ref_mul(va, vb))));
      ASSERT_EQ(hex((a + b).carry().to_bytes()),
                hex(to_bytes(ref_add(va, vb))));
      ASSERT_EQ(hex((a - b).to_bytes()), hex(to_bytes(ref_sub(va, vb))));
    }
  }
}

TEST(Field, LooseOperandsAtTheirBoundMatchReference) {
  // Limbs up to the loose bound are the documented input range of *, square
  // and -.
  std::mt19937_64 rng(test_support::test_seed() ^ 1);
  const auto ends = [](std::size_t i) {
    return i == 0 || i == kLimbs - 1 ? loose_max(i) : 0;
  };
  const auto top = [](std::size_t i) {
    return i == kLimbs - 1 ? loose_max(i) : 0;
  };
  std::vector<FeLoose> ops = {
      FeLoose::from_limbs(limbs_of(loose_max)),
      FeLoose::from_limbs(limbs_of(ends)),
      FeLoose::from_limbs(limbs_of(top)),
  };
  for (int i = 0; i < 16; ++i)
    ops.push_back(FeLoose::from_limbs(
        limbs_of([&](std::size_t j) { return rng() % (loose_max(j) + 1); })));
  for (const FeLoose& a : ops) {
    const U256 va = value(a);
    EXPECT_EQ(hex(square(a).to_bytes()), hex(to_bytes(ref_mul(va, va))));
    EXPECT_EQ(hex(a.carry().to_bytes()), hex(to_bytes(va)));
    for (const FeLoose& b : ops) {
      const U256 vb = value(b);
      ASSERT_EQ(hex((a * b).to_bytes()), hex(to_bytes(ref_mul(va, vb))));
      ASSERT_EQ(hex((a - b).to_bytes()), hex(to_bytes(ref_sub(va, vb))));
    }
  }
}

TEST(Field, InversionAndPowersMatchReference) {
  std::mt19937_64 rng(test_support::test_seed() ^ 2);
  // By Fermat, a^(p-2) is the inverse of a nonzero a. For 0 and for p it gives 0, the same result
  // that invert() must return, so the loop needs no special case.
  const U256 p_minus_2 = sub_words(kP, {2, 0, 0, 0});
  // (p - 5) / 8 = 2^252 - 3.
  const U256 p58 = {0xfffffffffffffffd, 0xffffffffffffffff, 0xffffffffffffffff,
                    0x0fffffffffffffff};
  for (const Fe& a : tight_operands(rng)) {
    const U256 va = value(a);
    EXPECT_EQ(hex(a.invert().to_bytes()),
              hex(to_bytes(ref_pow(va, p_minus_2))));
    EXPECT_EQ(hex(a.pow_p58().to_bytes()), hex(to_bytes(ref_pow(va, p58))));
  }
  EXPECT_EQ(Fe::zero().invert().is_zero(), 1);
}

TEST(Field, FromBytesTakes255BitsAndToBytesIsCanonical) {
  struct Case {
    const char* in;
    const char* canonical;
  };
  // In bytes p is ed, thirty times ff, then 7f. 2^255 - 1 lies 18 = 0x12 above it, which gives the
  // third result.
  const Case cases[] = {
      // p, p + 1, 2^255 - 1 (= p + 18): accepted and reduced.
      {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
       "0000000000000000000000000000000000000000000000000000000000000000"},
      {"eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
       "0100000000000000000000000000000000000000000000000000000000000000"},
      {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
       "1200000000000000000000000000000000000000000000000000000000000000"},
      // Bit 255 is not part of the value.
      {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
       "1200000000000000000000000000000000000000000000000000000000000000"},
      {"0100000000000000000000000000000000000000000000000000000000000080",
       "0100000000000000000000000000000000000000000000000000000000000000"},
      // p - 1 is already canonical.
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
       "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
  };
  for (const Case& c : cases) {
    const auto in = test_support::from_hex(c.in);
    const Fe f =
        Fe::from_bytes(std::span<const std::uint8_t, 32>(in.data(), 32));
    EXPECT_EQ(hex(f.to_bytes()), c.canonical) << c.in;
  }
}

TEST(Field, ConstantsAreWhatTheyClaim) {
  using crypto::ed25519::kEdwardsD;
  using crypto::ed25519::kEdwardsD2;
  using crypto::ed25519::kSqrtM1;
  const Fe k121665 = Fe::from_u32(121665);
  const Fe k121666 = Fe::from_u32(121666);
  EXPECT_EQ(ct_eq(kEdwardsD * k121666, -k121665), 1);
  EXPECT_EQ(ct_eq((kEdwardsD + kEdwardsD).carry(), kEdwardsD2), 1);
  EXPECT_EQ(ct_eq(square(kSqrtM1), -Fe::one()), 1);
  EXPECT_EQ(kSqrtM1.is_negative(), 0);
}

TEST(Field, SqrtRatio) {
  using crypto::ed25519::kSqrtM1;
  using crypto::ed25519::sqrt_ratio_i;
  std::mt19937_64 rng(test_support::test_seed() ^ 3);
  const Fe two = Fe::from_u32(2);  // not a square: p = 5 mod 8

  auto zero_u = sqrt_ratio_i(Fe::zero(), random_fe(rng));
  EXPECT_EQ(zero_u.was_square, 1);
  EXPECT_EQ(zero_u.root.is_zero(), 1);
  auto zero_v = sqrt_ratio_i(Fe::one(), Fe::zero());
  EXPECT_EQ(zero_v.was_square, 0);
  EXPECT_EQ(zero_v.root.is_zero(), 1);

  for (int i = 0; i < 32; ++i) {
    const Fe a = random_fe(rng);
    const Fe v = random_fe(rng);
    // u/v = a^2: the root is +-a, and the even one.
    const auto sq = sqrt_ratio_i(square(a) * v, v);
    EXPECT_EQ(sq.was_square, 1);
    EXPECT_EQ(sq.root.is_negative(), 0);
    EXPECT_EQ(ct_eq(square(sq.root), square(a)), 1);
    // u/v = 2 a^2 is not a square: r^2 = sqrt(-1) u/v.
    const Fe u = two * square(a) * v;
    const auto ns = sqrt_ratio_i(u, v);
    EXPECT_EQ(ns.was_square, 0);
    EXPECT_EQ(ns.root.is_negative(), 0);
    EXPECT_EQ(ct_eq(square(ns.root) * v, kSqrtM1 * u), 1);
  }
}

TEST(Field, SelectSwapNegateAndEquality) {
  const Fe a = Fe::from_u32(5);
  const Fe b = Fe::from_radix51(kM51 - 18, kM51, kM51, kM51, kM51);  // p = 0
  EXPECT_EQ(ct_eq(Fe::select(a, b, 0), a), 1);
  EXPECT_EQ(ct_eq(Fe::select(a, b, 1), b), 1);
  EXPECT_EQ(ct_eq(b, Fe::zero()), 1);  // equality is mod p
  EXPECT_EQ(ct_eq(a, b), 0);
  EXPECT_EQ(b.is_zero(), 1);
  EXPECT_EQ(a.is_negative(), 1);
  EXPECT_EQ((-a).is_negative(), 0);  // p - 5 is even
  EXPECT_EQ(ct_eq(a.conditional_negate(1), -a), 1);
  EXPECT_EQ(ct_eq(a.conditional_negate(0), a), 1);
  FeLoose x = a, y = Fe::one();
  FeLoose::swap(x, y, 0);
  EXPECT_EQ(ct_eq(x.carry(), a), 1);
  FeLoose::swap(x, y, 1);
  EXPECT_EQ(ct_eq(x.carry(), Fe::one()), 1);
  EXPECT_EQ(ct_eq(y.carry(), a), 1);
}

}  // namespace
