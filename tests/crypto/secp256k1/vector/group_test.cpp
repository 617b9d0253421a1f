// SPDX-License-Identifier: MIT
// The affine batch rounds on lanes against the portable Jacobian group law,
// through every special case of a round: additions onto infinity, doubling
// through an addition of the point itself, cancellation to infinity in the
// middle of a batch, doublings of infinity and idle lanes.
#include "crypto/secp256k1/vector/group.h"

#include <gtest/gtest.h>

#include <vector>

#include "crypto/secp256k1/helpers.h"
#include "crypto/secp256k1/point.h"
#include "util/cpu.h"

namespace {

using namespace crypto::secp256k1::detail;
using namespace crypto::secp256k1::vector;

// Works on its by-value copy, so the caller's point keeps the representation it had, and the
// infinity flag passes through unchanged.
Ge normalized(Ge p) {
  fe_normalize(p.x);
  fe_normalize(p.y);
  return p;
}

// Runs the batch conversion with a count of one, so one output and one scratch element are enough.
Ge affine(const Gej& a) {
  Ge out;
  Fe scratch;
  gej_normalize_all_vartime(&a, &out, 1, &scratch);
  return out;
}

// The flags are compared first because the coordinates of a point at infinity carry no meaning
// here. ASSERT_EQ leaves only this helper, so the calling test goes on to its next lane.
void expect_same_point(const Ge& got, const Ge& want) {
  ASSERT_EQ(got.infinity, want.infinity);
  if (want.infinity) return;
  const Ge g = normalized(got), w = normalized(want);
  EXPECT_EQ(fe_equal(g.x, w.x), 1u);
  EXPECT_EQ(fe_equal(g.y, w.y), 1u);
}

enum Op { kNone, kDouble, kAdd };

class AffineLanesTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!util::cpu::has_avx512_ifma())
      GTEST_SKIP() << "no AVX-512 IFMA lanes in this processor or build: lanes "
                      "not tested";
  }
  Ge random_point() {
    return ge_from_point(crypto::secp256k1::mul_base(rng_.nonzero()));
  }
  secp_test::TestRng rng_;
};

TEST_F(AffineLanesTest, RoundsMatchThePortableGroupLaw) {
  // 37 lanes: four full groups and a partial one.
  constexpr std::size_t n = 37;
  AffineLanes lanes(n);
  std::vector<Ge> want(n);
  for (std::size_t k = 0; k < n; ++k) {
    // Lanes 3, 10, 17, 24 and 31 start at infinity.
    want[k] =
        k % 7 == 3 ? Ge{fe_from_int(0), fe_from_int(0), true} : random_point();
    lanes.set(k, want[k]);
  }
  const std::size_t groups = lanes.groups();
  std::vector<FeLanes> ex(groups), ey(groups);
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    // One byte per group and one bit per lane: lane 13 is bit 5 of byte 1, so its mask is 0x20.
    std::vector<std::uint8_t> dbl(groups, 0), add(groups, 0);
    std::vector<Op> op(n, kNone);
    std::vector<Ge> addend(n);
    for (std::size_t k = 0; k < n; ++k) {
      const auto bit = static_cast<std::uint8_t>(1u << (k % kLanes));
      const std::uint64_t pick = rng_.next() % 10;
      if (pick < 3) {
        op[k] = kDouble;
        dbl[k / kLanes] |= bit;
        continue;
      }
      // An idle lane sets neither bit. Because ex and ey outlive the round, it may still hold an
      // earlier addend, which the round must ignore.
      if (pick == 3) continue;
      op[k] = kAdd;
      add[k / kLanes] |= bit;
      // Mostly a fresh point; sometimes the accumulator itself (a doubling)
      // or its negation (a cancellation to infinity).
      if (pick == 4 && !want[k].infinity) {
        addend[k] = want[k];
      } else if (pick == 5 && !want[k].infinity) {
        addend[k] = ge_neg(want[k]);
        fe_normalize(addend[k].y);
      } else {
        addend[k] = random_point();
      }
      fe_to_lane(ex[k / kLanes], k % kLanes, addend[k].x);
      fe_to_lane(ey[k / kLanes], k % kLanes, addend[k].y);
    }
    lanes_round(lanes, dbl.data(), add.data(), ex.data(), ey.data());
    for (std::size_t k = 0; k < n; ++k) {
      // The portable law starts from the same state as the lanes did before the round, and want is
      // then carried forward. The lanes are never reloaded from it, so an error in one round also
      // shows in later ones.
      Gej j = gej_from_ge(want[k]);
      if (op[k] == kDouble) gej_double_vartime(j, j);
      if (op[k] == kAdd) gej_add_ge_vartime(j, j, addend[k]);
      want[k] = affine(j);
      SCOPED_TRACE(k);
      expect_same_point(lanes.get(k), want[k]);
    }
  }
}

TEST_F(AffineLanesTest, RoundsWithoutWorkAndWithOnlyDoublingsOfInfinity) {
  AffineLanes lanes(9);
  const Ge p = random_point();
  lanes.set(8, p);
  // Nine lanes need two groups. Lanes 0 to 7 were never set and must read as infinity, while lane
  // 8 is bit 0 of the second group.
  std::vector<std::uint8_t> none(2, 0), all(2, 0xFF);
  lanes_round(lanes, none.data(), none.data(), nullptr, nullptr);
  lanes_round(lanes, all.data(), none.data(), nullptr,
              nullptr);  // 8 at infinity
  for (std::size_t k = 0; k < 8; ++k) EXPECT_TRUE(lanes.get(k).infinity);
  Gej j = gej_from_ge(p);
  gej_double_vartime(j, j);
  expect_same_point(lanes.get(8), affine(j));
}

TEST_F(AffineLanesTest, EntriesLoadWithTheirNegation) {
  // Table entries in their stored form: four little-endian words of x, then
  // four of y.
  std::vector<Ge> points;
  std::vector<std::array<std::uint64_t, 8>> stored;
  for (int k = 0; k < 8; ++k) {
    points.push_back(random_point());
    std::array<std::uint64_t, 8> w{};
    std::array<std::uint8_t, 32> be;
    for (int c = 0; c < 2; ++c) {
      fe_get_b32(be.data(), c == 0 ? points.back().x : points.back().y);
      for (std::size_t i = 0; i < 32; ++i)
        w[static_cast<std::size_t>(4 * c) + (31 - i) / 8] |=
            std::uint64_t{be[i]} << (8 * ((31 - i) % 8));
    }
    stored.push_back(w);
  }
  const std::uint64_t* entry[8];
  for (std::size_t k = 0; k < 8; ++k) entry[k] = stored[k].data();
  for (const int negate_bits : {0x00, 0xA5, 0xFF}) {
    const auto negate = static_cast<std::uint8_t>(negate_bits);
    FeLanes x, y;
    load_entries(entry, negate, x, y);
    for (std::size_t k = 0; k < 8; ++k) {
      SCOPED_TRACE(k);
      Ge want = points[k];
      if ((negate >> k) & 1) want = ge_neg(want);
      expect_same_point({fe_from_lane(x, k), fe_from_lane(y, k), false}, want);
    }
  }
}

}  // namespace
