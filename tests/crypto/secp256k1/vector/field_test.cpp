// SPDX-License-Identifier: MIT
// The eight-lane field kernels against the portable field code, lane by
// lane, on the largest tight limbs, values around p and random values.
#include "crypto/secp256k1/vector/field.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "crypto/secp256k1/field.h"
#include "crypto/secp256k1/group.h"
#include "crypto/secp256k1/helpers.h"
#include "util/cpu.h"

namespace {

using namespace crypto::secp256k1::detail;
using namespace crypto::secp256k1::vector;
using Limbs = std::array<std::uint64_t, 5>;

constexpr std::uint64_t kTop = (std::uint64_t{1} << 49) - 1;  // tight limb 4

// A scalar element with the given limbs and the least magnitude that covers
// them (the portable code checks it in debug builds).
Fe scalar_fe(const Limbs& l) {
  Fe r;
  int m = 1;
  for (std::size_t i = 0; i < 5; ++i) {
    r.n[i] = l[i];
    const std::uint64_t unit = 2 * (i < 4 ? kFeMask52 : kFeMask48);
    m = std::max(m, static_cast<int>((l[i] + unit - 1) / unit));
  }
  fe_set_magnitude(r, m, false);
  return r;
}

Fe normalized(Fe a) {
  fe_normalize(a);
  return a;
}

// Tight inputs that carries and reductions get wrong: 0, 1, p - 1, p, p + 1,
// 2^256 - 1, 2p - 1, 2p, 2p + 1 (tight values reach past 2p), every limb at
// its tight maximum, alternating maxima, β, values just below 2^208 and
// 2^256 - 2^32.
std::vector<Limbs> edge_values() {
  const std::uint64_t M = kFeMask52, M48 = kFeMask48;
  const std::uint64_t p0 = 0xFFFFEFFFFFC2FULL;
  return {
      {0, 0, 0, 0, 0},
      {1, 0, 0, 0, 0},
      {p0 - 1, M, M, M, M48},
      {p0, M, M, M, M48},
      {p0 + 1, M, M, M, M48},
      // 2p = 2^257 - 2^33 - 1954: limb 0 drops by p's distance from 2^256
      // once more, the carries fill limbs 1..3, and limb 4 reaches 2^49 - 1.
      {2 * p0 - M - 2, M, M, M, kTop},
      {2 * p0 - M - 1, M, M, M, kTop},
      {2 * p0 - M, M, M, M, kTop},
      {M, M, M, M, M48},
      {M, M, M, M, kTop},
      {M, 0, M, 0, kTop},
      {0, M, 0, M, 0},
      {M, 0, 0, 0, 0},
      {0, 0, 0, 0, kTop},
      {0, 0, 0, M, 0},
      {kBeta.n[0], kBeta.n[1], kBeta.n[2], kBeta.n[3], kBeta.n[4]},
      {0xFFFFEFFFFFC2EULL, M, M, M, kTop},
  };
}

class FieldLanesTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!util::cpu::has_avx512_ifma())
      GTEST_SKIP() << "no AVX-512 IFMA lanes in this processor or build: lanes "
                      "not tested";
  }

  // Random tight limbs; now and then a limb at 0 or at its maximum.
  Limbs random_value() {
    Limbs l;
    for (std::size_t i = 0; i < 5; ++i) {
      const std::uint64_t max = i < 4 ? kFeMask52 : kTop;
      const std::uint64_t pick = rng_.next() % 8;
      l[i] = pick == 0 ? 0 : pick == 1 ? max : rng_.next() & max;
    }
    return l;
  }

  // Pairs: every edge value with every edge value, then random ones.
  void pairs(std::vector<Limbs>& a, std::vector<Limbs>& b, std::size_t extra) {
    const auto edges = edge_values();
    for (const Limbs& x : edges)
      for (const Limbs& y : edges) a.push_back(x), b.push_back(y);
    for (std::size_t i = 0; i < extra; ++i) {
      a.push_back(random_value());
      b.push_back(i % 3 == 0 ? edges[i % edges.size()] : random_value());
    }
    while (a.size() % kLanes != 0)
      a.push_back(random_value()), b.push_back(random_value());
  }

  secp_test::TestRng rng_;
};

std::vector<FeLanes> pack(const std::vector<Limbs>& v) {
  std::vector<FeLanes> out(v.size() / kLanes);
  for (std::size_t k = 0; k < v.size(); ++k)
    for (std::size_t i = 0; i < 5; ++i)
      out[k / kLanes].n[i][k % kLanes] = v[k][i];
  return out;
}

Limbs unpack(const std::vector<FeLanes>& v, std::size_t k) {
  Limbs l;
  for (std::size_t i = 0; i < 5; ++i) l[i] = v[k / kLanes].n[i][k % kLanes];
  return l;
}

Limbs unpack_fe(const Fe& a) {
  return {a.n[0], a.n[1], a.n[2], a.n[3], a.n[4]};
}

// A result must be tight, the form every kernel takes as input.
void expect_tight(const Limbs& l) {
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_LE(l[i], kFeMask52) << "limb " << i;
  EXPECT_LE(l[4], kTop);
}

void expect_same_value(const Limbs& got, Fe want) {
  expect_tight(got);
  EXPECT_EQ(fe_equal(normalized(scalar_fe(got)), normalized(want)), 1u);
}

TEST_F(FieldLanesTest, ProductsSquaresAndDifferencesMatchThePortableCode) {
  std::vector<Limbs> a, b;
  pairs(a, b, 1 << 14);
  const auto la = pack(a), lb = pack(b);
  std::vector<FeLanes> prod(la.size()), sq(la.size()), diff(la.size()),
      norm(la.size());
  mul_many(prod.data(), la.data(), lb.data(), la.size());
  sqr_many(sq.data(), la.data(), la.size());
  sub_many(diff.data(), la.data(), lb.data(), la.size());
  normalize_many(norm.data(), la.data(), la.size());
  for (std::size_t k = 0; k < a.size(); ++k) {
    SCOPED_TRACE(k);
    const Fe fa = scalar_fe(a[k]), fb = scalar_fe(b[k]);
    Fe want;
    fe_mul(want, fa, fb);
    expect_same_value(unpack(prod, k), want);
    fe_sqr(want, fa);
    expect_same_value(unpack(sq, k), want);
    fe_negate(want, fb, 2);
    fe_add(want, fa);
    expect_same_value(unpack(diff, k), want);
    // The normal form is unique: the same limbs as the portable one.
    EXPECT_EQ(unpack(norm, k), unpack_fe(normalized(fa)));
  }
}

TEST_F(FieldLanesTest, ZeroTestsSeeZeroPAndTwoPOnly) {
  std::vector<Limbs> a, b;
  pairs(a, b, 1 << 10);
  // Differences of equal values (0 mod p in every form) and a value with a
  // tiny difference from p.
  for (std::size_t k = 0; k < 64; ++k) b[k] = a[k];
  const auto la = pack(a), lb = pack(b);
  std::vector<FeLanes> diff(la.size());
  sub_many(diff.data(), la.data(), lb.data(), la.size());
  std::vector<std::uint8_t> za(la.size()), zd(la.size());
  is_zero_many(za.data(), la.data(), la.size());
  is_zero_many(zd.data(), diff.data(), diff.size());
  std::size_t zeros = 0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    SCOPED_TRACE(k);
    const std::uint64_t bit = (za[k / kLanes] >> (k % kLanes)) & 1;
    EXPECT_EQ(bit, fe_normalizes_to_zero(scalar_fe(a[k])));
    const Limbs d = unpack(diff, k);
    const std::uint64_t dbit = (zd[k / kLanes] >> (k % kLanes)) & 1;
    EXPECT_EQ(dbit, fe_normalizes_to_zero(scalar_fe(d)));
    if (k < 64) {
      EXPECT_EQ(dbit, 1u);
    }
    zeros += dbit;
  }
  EXPECT_GE(zeros, 64u);
  // Among the edge values (a[j · edges] is edge j): 0, p and 2p.
  const std::size_t edges = edge_values().size();
  std::size_t edge_zeros = 0;
  for (std::size_t j = 0; j < edges; ++j) {
    const std::size_t k = j * edges;
    edge_zeros +=
        static_cast<std::size_t>((za[k / kLanes] >> (k % kLanes)) & 1);
  }
  EXPECT_EQ(edge_zeros, 3u);
}

TEST_F(FieldLanesTest, SquareRootsMatchThePortableExponentiation) {
  // 13 groups: three batches of four and a batch of one.
  std::vector<Limbs> a, unused;
  pairs(a, unused, 0);
  a.resize(13 * kLanes);
  for (std::size_t k = 0; k < a.size(); k += 3) {
    // Squares too, so that both outcomes occur.
    Fe sq;
    fe_sqr(sq, scalar_fe(random_value()));
    for (std::size_t i = 0; i < 5; ++i) a[k][i] = sq.n[i];
  }
  const auto la = pack(a);
  std::vector<FeLanes> roots(la.size());
  sqrt_many(roots.data(), la.data(), la.size());
  std::size_t squares = 0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    SCOPED_TRACE(k);
    Fe want;
    squares += fe_sqrt(want, scalar_fe(a[k]));
    expect_same_value(unpack(roots, k), want);
  }
  EXPECT_GE(squares, a.size() / 3);
  EXPECT_LT(squares, a.size());
}

// Outputs feed the next operation directly for long runs: any bound that
// creeps past the tight form shows up as a wrong value later.
TEST_F(FieldLanesTest, LongChainsOfOperationsStayExact) {
  std::vector<Limbs> a, b;
  pairs(a, b, 0);
  auto x = pack(a), y = pack(b);
  std::vector<Fe> sx, sy;
  for (std::size_t k = 0; k < a.size(); ++k) {
    sx.push_back(scalar_fe(a[k]));
    sy.push_back(scalar_fe(b[k]));
  }
  std::vector<FeLanes> t(x.size());
  for (int step = 0; step < 300; ++step) {
    switch (step % 3) {
      case 0:
        mul_many(t.data(), x.data(), y.data(), x.size());
        for (std::size_t k = 0; k < sx.size(); ++k) fe_mul(sx[k], sx[k], sy[k]);
        break;
      case 1:
        sqr_many(t.data(), x.data(), x.size());
        for (Fe& f : sx) fe_sqr(f, f);
        break;
      default:
        sub_many(t.data(), x.data(), y.data(), x.size());
        for (std::size_t k = 0; k < sx.size(); ++k) {
          Fe n;
          fe_negate(n, sy[k], 2);
          fe_add(sx[k], n);
          fe_normalize_weak(sx[k]);
        }
    }
    x.swap(t);
    // Every other step y takes x's value, so that both factors change.
    if (step % 2 == 0) {
      y = x;
      for (std::size_t k = 0; k < sx.size(); ++k) sy[k] = sx[k];
    }
  }
  for (std::size_t k = 0; k < sx.size(); ++k) {
    SCOPED_TRACE(k);
    expect_same_value(unpack(x, k), sx[k]);
  }
}

}  // namespace
