// SPDX-License-Identifier: MIT
// The AVX-512 IFMA lanes against the portable code: field kernels on random
// and extreme limbs and the point formulas on every kind of point. Skipped
// (with a message) on a processor without IFMA.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/ed25519/ed25519_test_util.h"
#include "crypto/ed25519/point.h"
#include "crypto/ed25519/vector/group.h"
#include "util/cpu.h"

namespace {

namespace lanes = crypto::ed25519::vector;
using crypto::ed25519::Fe;
using crypto::ed25519::FeLoose;
using crypto::ed25519::FixedBaseVartime;
using crypto::ed25519::detail::Extended;
using crypto::ed25519::detail::PointAccess;
using ed25519_test::Bytes32;
using ed25519_test::decode;
using ed25519_test::edge_points;
using ed25519_test::hex;
using ed25519_test::naive_mul;
using ed25519_test::Point;
using ed25519_test::Scalar;
using Elements8 = std::array<Fe, 8>;

constexpr std::uint64_t kMax52 = (std::uint64_t{1} << 52) - 1;
// Field elements have five limbs in radix 2^51, so this is a full limb of a reduced element;
// kMax52 is one bit wider.
constexpr std::uint64_t kLow51 = (std::uint64_t{1} << 51) - 1;

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper function it
// would leave only the helper and the test would go on.
#define SKIP_WITHOUT_IFMA()                                            \
  if (!util::cpu::has_avx512_ifma())                                   \
  GTEST_SKIP()                                                         \
      << "no AVX-512 IFMA lanes in this processor or build: only the " \
         "portable path is tested here"

// ---- field ---------------------------------------------------------------

QUORV_LANES_TARGET lanes::Fe8 load(const Elements8& a) {
  // Each row points at the five limbs of one element. Loading turns rows into columns: v[i] holds
  // limb i of all eight elements, with element l in lane l.
  const std::uint64_t* rows[8];
  for (std::size_t l = 0; l < 8; ++l) rows[l] = a[l].limbs().data();
  lanes::u64x8 v[5];
  lanes::load_rows<5>(rows, v);
  return {{v[0], v[1], v[2], v[3], v[4]}};
}

QUORV_LANES_TARGET Elements8 store(const lanes::Fe8& a) {
  // The way back from load(). The elements are rebuilt from the limbs as the lanes left them, with
  // no carry here, so that check() can test their size.
  std::array<std::array<std::uint64_t, 5>, 8> limbs;
  std::uint64_t* rows[8];
  for (std::size_t l = 0; l < 8; ++l) rows[l] = limbs[l].data();
  lanes::store_rows<5>(a.n, rows);
  Elements8 out;
  for (std::size_t l = 0; l < 8; ++l) {
    const auto& x = limbs[l];
    out[l] = Fe::from_limbs(x[0], x[1], x[2], x[3], x[4]);
  }
  return out;
}

// Failure traces print the operation as a number in this order, so "op 3" is kSub.
enum class Op { kMul, kSquare, kAdd, kSub, kNeg, kPow2k, kFreeze };

QUORV_LANES_TARGET Elements8 run(Op op, const Elements8& a,
                                 const Elements8& b) {
  // Both operands are loaded for every operation; the unary ones use x only.
  const lanes::Fe8 x = load(a), y = load(b);
  switch (op) {
    case Op::kMul:
      return store(lanes::fe8_mul(x, y));
    case Op::kSquare:
      return store(lanes::fe8_sqr(x));
    case Op::kAdd:
      // Sums and differences are carried before they are stored, because check() holds every
      // result to the same limb bound. The other operations must meet that bound by themselves.
      return store(lanes::fe8_carry(lanes::fe8_add(x, y)));
    case Op::kSub:
      return store(lanes::fe8_carry(lanes::fe8_sub(x, y)));
    case Op::kNeg:
      return store(lanes::fe8_neg(x));
    case Op::kPow2k:
      // Seven squarings give a^128; reference() has to use the same count.
      return store(lanes::fe8_sqr_n(x, 7));
    case Op::kFreeze:
      return store(lanes::fe8_normalize(x));
  }
  return {};
}

// The portable result of the same operation.
Fe reference(Op op, const Fe& a, const Fe& b) {
  switch (op) {
    case Op::kMul:
      return a * b;
    case Op::kSquare:
      return square(a);
    case Op::kAdd:
      // The portable sum needs an explicit carry to become an Fe again, while the difference below
      // is used as it is.
      return (a + b).carry();
    case Op::kSub:
      return a - b;
    case Op::kNeg:
      return -FeLoose(a);
    case Op::kPow2k:
      return pow2k(a, 7);
    case Op::kFreeze:
      // Normalising changes the limbs and not the value, so the input is its own reference.
      // check() compares the limbs separately.
      return a;
  }
  return {};
}

QUORV_LANES_TARGET std::array<unsigned, 3> masks(const Elements8& a,
                                                 const Elements8& b) {
  // Bit l of each mask belongs to lane l. The third mask compares x·y with y·x, two products
  // computed separately, and must be set in every lane.
  const lanes::Fe8 x = load(a), y = load(b);
  return {lanes::fe8_equal(x, y), lanes::fe8_is_negative(x),
          lanes::fe8_equal(lanes::fe8_mul(x, y), lanes::fe8_mul(y, x))};
}

// Inputs at the edges of what the lanes take: limbs at 2^52 - 1 (the most
// IFMA reads), values around p and 2^255, zero and one.
std::vector<Fe> edge_elements() {
  const std::uint64_t p0 = kLow51 - 18;  // p = (2^51 - 19, 2^51 - 1, ...)
  // Several entries are unreduced forms of small values: p stands for 0, p + 1 for 1, 2^255 - 1
  // for 18 and 2^255 for 19. p - 1 is the largest value that is already canonical. The mixed
  // patterns put full limbs next to empty ones, so carries start and stop at different places.
  return {
      Fe::zero(),
      Fe::one(),
      Fe::from_limbs(kMax52, kMax52, kMax52, kMax52, kMax52),
      Fe::from_limbs(p0, kLow51, kLow51, kLow51, kLow51),      // p
      Fe::from_limbs(p0 - 1, kLow51, kLow51, kLow51, kLow51),  // p - 1
      Fe::from_limbs(p0 + 1, kLow51, kLow51, kLow51, kLow51),  // p + 1
      Fe::from_limbs(kLow51, kLow51, kLow51, kLow51, kLow51),  // 2^255 - 1
      Fe::from_limbs(0, 0, 0, 0, std::uint64_t{1} << 51),      // 2^255
      Fe::from_limbs(kMax52, 0, kMax52, 0, kMax52),
      Fe::from_limbs(0, kMax52, 0, kMax52, 0),
      Fe::from_limbs(kMax52, kLow51, 1, kMax52, 19),
  };
}

class FieldLanes : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so no lane instruction is executed on a
  // processor that lacks it.
  void SetUp() override { SKIP_WITHOUT_IFMA(); }

  Fe random_element(int kind) {
    const auto b = rng.bytes<40>();
    std::uint64_t l[5];
    for (int i = 0; i < 5; ++i) {
      l[i] = 0;
      for (int j = 0; j < 8; ++j)
        l[i] = (l[i] << 8) | b[static_cast<std::size_t>(8 * i + j)];
      // kind 0: canonical-size limbs; kind 1: up to 2^52 - 1; kind 2: the
      // top of that range.
      l[i] &= kind == 0 ? kLow51 : kMax52;
      // Sets bits 16 to 51 and leaves the low 16 random, so each limb is at least 2^52 - 65536.
      if (kind == 2) l[i] |= kMax52 - 0xFFFF;
    }
    return Fe::from_limbs(l[0], l[1], l[2], l[3], l[4]);
  }

  // Checks every lane of every operation against the portable code, and the
  // bound that the next product relies on.
  void check(const Elements8& a, const Elements8& b) {
    for (Op op : {Op::kMul, Op::kSquare, Op::kAdd, Op::kSub, Op::kNeg,
                  Op::kPow2k, Op::kFreeze}) {
      const Elements8 got = run(op, a, b);
      for (std::size_t l = 0; l < 8; ++l) {
        SCOPED_TRACE("op " + std::to_string(static_cast<int>(op)) + " lane " +
                     std::to_string(l) + " a=" + hex(a[l].to_bytes()) +
                     " b=" + hex(b[l].to_bytes()));
        // Encodings are compared, not limbs, since the two sides may hold the same value in
        // different limbs.
        EXPECT_EQ(hex(got[l].to_bytes()),
                  hex(reference(op, a[l], b[l]).to_bytes()));
        // 2^51 + 2^15 is well below 2^52, so a result can go straight into another product without
        // losing bits: IFMA reads only the low 52 bits of each limb.
        for (std::uint64_t limb : got[l].limbs())
          EXPECT_LT(limb, (std::uint64_t{1} << 51) + (1u << 15));
        if (op == Op::kFreeze) {
          // Canonical limbs: the encoding's value exactly.
          const Fe canonical = Fe::from_bytes(a[l].to_bytes());
          // Only here must the limbs match exactly. The reference goes through bytes, which hold
          // the reduced value: for an input of p both sides must be all zeros.
          EXPECT_EQ(got[l].limbs(), canonical.limbs());
        }
      }
    }
    const auto m = masks(a, b);
    for (std::size_t l = 0; l < 8; ++l) {
      // Lane l's bit is moved to position 0 to match the 0 or 1 of the portable predicates. The
      // sign mask covers only a.
      EXPECT_EQ((m[0] >> l) & 1, ct_eq(a[l], b[l])) << l;
      EXPECT_EQ((m[1] >> l) & 1, a[l].is_negative()) << l;
      EXPECT_EQ((m[2] >> l) & 1, 1u) << l;
    }
  }

  ed25519_test::Rng rng;
};

TEST_F(FieldLanes, EveryOperationMatchesThePortableFieldOnEdgeInputs) {
  const std::vector<Fe> edges = edge_elements();
  // Every ordered pair of edge values, eight pairs per call.
  std::vector<std::pair<Fe, Fe>> pairs;
  // Ordered pairs, because subtraction depends on the order and the sign is tested on the first
  // operand only.
  for (const Fe& x : edges)
    for (const Fe& y : edges) pairs.emplace_back(x, y);
  for (std::size_t i = 0; i < pairs.size(); i += 8) {
    Elements8 a, b;
    for (std::size_t l = 0; l < 8; ++l) {
      // The 11 edge values make 121 pairs, which is not a multiple of eight. The last call starts
      // at pair 120 and fills lanes 1 to 7 with pairs 0 to 6 again.
      a[l] = pairs[(i + l) % pairs.size()].first;
      b[l] = pairs[(i + l) % pairs.size()].second;
    }
    check(a, b);
  }
}

TEST_F(FieldLanes, EveryOperationMatchesThePortableFieldOnRandomInputs) {
  for (int round = 0; round < 300; ++round) {
    Elements8 a, b;
    for (std::size_t l = 0; l < 8; ++l) {
      // In a round all lanes of a share one kind of limb size while the kind in b changes from
      // lane to lane, so the kinds meet in every combination.
      a[l] = random_element(round % 3);
      b[l] = random_element((round + static_cast<int>(l)) % 3);
    }
    // Lanes 6 and 7 compare equal values: the same limbs, and b + p.
    a[7] = b[7];
    b[6] = random_element(0);
    const auto& l6 = b[6].limbs();
    // Adds p limb by limb without carrying. b[6] is of kind 0, so each sum is at most 2·(2^51 - 1)
    // = 2^52 - 2 and stays within what the lanes take. The limbs differ but the value is the same,
    // so equality has to be decided mod p.
    a[6] = Fe::from_limbs(l6[0] + kLow51 - 18, l6[1] + kLow51, l6[2] + kLow51,
                          l6[3] + kLow51, l6[4] + kLow51);
    check(a, b);
  }
}

QUORV_LANES_TARGET Elements8 chain(const Elements8& a, const Elements8& b,
                                   int n) {
  // Repeats x = (x·y + x)^2 - y, feeding each result back in as the lanes left it. A limb that
  // outgrew its bound would spoil the rounds after it.
  lanes::Fe8 x = load(a);
  const lanes::Fe8 y = load(b);
  for (int i = 0; i < n; ++i)
    x = lanes::fe8_carry(lanes::fe8_sub(
        lanes::fe8_sqr(
            lanes::fe8_carry(lanes::fe8_add(lanes::fe8_mul(x, y), x))),
        y));
  return store(x);
}

TEST_F(FieldLanes, LongChainsStayInBoundsAndAgree) {
  Elements8 a, b;
  for (std::size_t l = 0; l < 8; ++l) {
    a[l] = random_element(2);
    b[l] = random_element(1);
  }
  const Elements8 got = chain(a, b, 1000);
  for (std::size_t l = 0; l < 8; ++l) {
    Fe x = a[l];
    // The same recurrence in portable code; the steps and their order must match chain().
    // Comparing the last value is enough, as it depends on every round before it.
    for (int i = 0; i < 1000; ++i) x = square((x * b[l] + x).carry()) - b[l];
    EXPECT_EQ(hex(got[l].to_bytes()), hex(x.to_bytes())) << l;
  }
}

// ---- point formulas --------------------------------------------------------

QUORV_LANES_TARGET lanes::Extended8 load_points(const std::array<Point, 8>& p) {
  // The rows point into the points of p themselves, so p must stay alive until load_extended has
  // read them.
  const std::uint64_t* rows[8];
  for (std::size_t l = 0; l < 8; ++l)
    rows[l] = lanes::words_of(PointAccess::get(p[l]));
  return lanes::load_extended(rows);
}

QUORV_LANES_TARGET std::array<Point, 8> store_points(
    const lanes::Extended8& e) {
  // Filled by store_extended through the row pointers, and only then wrapped into points.
  std::array<Extended, 8> out;
  std::uint64_t* rows[8];
  for (std::size_t l = 0; l < 8; ++l) rows[l] = lanes::words_of(out[l]);
  lanes::store_extended(e, rows);
  std::array<Point, 8> points;
  for (std::size_t l = 0; l < 8; ++l) points[l] = PointAccess::make(out[l]);
  return points;
}

// One array for each formula, with lane l holding the result for the pair p[l], q[l].
struct GroupResults {
  std::array<Point, 8> dbl, add, sub_neg, add_affine, neg;
};

// p + q through the projective Niels form, p - q with the lanes of `negate`
// negated, and the same through affine Niels forms made by the portable code.
QUORV_LANES_TARGET GroupResults group_ops(const std::array<Point, 8>& p,
                                          const std::array<Point, 8>& q,
                                          unsigned negate) {
  const lanes::Extended8 x = load_points(p), y = load_points(q);
  GroupResults r;
  // Doubling starts from the projective form; like the additions, its result has to be converted
  // back before it can be stored.
  r.dbl = store_points(lanes::to_extended(lanes::dbl(lanes::to_projective(x))));
  r.add = store_points(lanes::to_extended(lanes::add(x, lanes::to_niels(y))));
  r.sub_neg = store_points(lanes::to_extended(lanes::add(
      x,
      lanes::negate_lanes(lanes::to_niels(y), static_cast<__mmask8>(negate)))));
  // Must outlive the load_affine_niels call below, which reads it through rows.
  std::array<crypto::ed25519::detail::AffineNiels, 8> affine;
  const std::uint64_t* rows[8];
  for (std::size_t l = 0; l < 8; ++l) {
    // Dividing by Z gives the affine coordinates x = X/Z and y = Y/Z that this form is built from.
    const Fe zinv = PointAccess::get(q[l]).Z.invert();
    const Fe qx = PointAccess::get(q[l]).X * zinv;
    const Fe qy = PointAccess::get(q[l]).Y * zinv;
    const Fe ypx = (qy + qx).carry(), ymx = qy - qx,
             xy2d = (qx * qy) * crypto::ed25519::kEdwardsD2;
    // The negated form, as the lanes' tables hold it.
    if ((negate >> l) & 1)
      affine[l] = {ymx, ypx, -FeLoose(xy2d)};
    else
      affine[l] = {ypx, ymx, xy2d};
    rows[l] = lanes::words_of(affine[l]);
  }
  r.add_affine = store_points(
      lanes::to_extended(lanes::add(x, lanes::load_affine_niels(rows))));
  r.neg = store_points(lanes::neg(x));
  return r;
}

TEST(GroupLanes, FormulasMatchThePortableOnesOnEveryKindOfPoint) {
  SKIP_WITHOUT_IFMA();
  ed25519_test::Rng rng;
  const std::vector<Point> pts = edge_points(rng);
  // Fixes the size of the list, so a change to the shared helper is noticed here. 14 points give
  // 196 pairs in 25 calls, the last of which wraps around to the first four pairs.
  ASSERT_EQ(pts.size(), 14u);
  // Every ordered pair, including p + p (doubling through the addition) and
  // p - p (cancellation to the identity).
  std::vector<std::pair<Point, Point>> pairs;
  for (const Point& a : pts)
    for (const Point& b : pts) pairs.emplace_back(a, b);
  for (std::size_t i = 0; i < pairs.size(); i += 8) {
    std::array<Point, 8> p, q;
    for (std::size_t l = 0; l < 8; ++l) {
      p[l] = pairs[(i + l) % pairs.size()].first;
      q[l] = pairs[(i + l) % pairs.size()].second;
    }
    // The set of negated lanes changes with the call: i = 8 gives 296 mod 256 = 40, so lanes 3 and
    // 5 subtract and the others add.
    const unsigned negate = static_cast<unsigned>(i * 37 % 256);
    const GroupResults r = group_ops(p, q, negate);
    for (std::size_t l = 0; l < 8; ++l) {
      SCOPED_TRACE(hex(p[l].compress()) + " " + hex(q[l].compress()));
      const bool neg = (negate >> l) & 1;
      EXPECT_EQ(r.dbl[l], p[l].dbl());
      EXPECT_EQ(r.add[l], p[l] + q[l]);
      // The projective and the affine form must both agree with the portable subtraction where the
      // mask bit is set, and with the addition elsewhere.
      EXPECT_EQ(r.sub_neg[l], neg ? p[l] - q[l] : p[l] + q[l]);
      EXPECT_EQ(r.add_affine[l], neg ? p[l] - q[l] : p[l] + q[l]);
      EXPECT_EQ(r.neg[l], -p[l]);
      // Equal inputs are where an incomplete addition formula breaks down: p + p must match the
      // doubling, and p - p must give the identity.
      if (p[l] == q[l]) {
        EXPECT_EQ(r.add[l], p[l].dbl());
        if (neg) {
          EXPECT_TRUE(r.sub_neg[l].is_identity());
        }
      }
    }
  }
}

}  // namespace
