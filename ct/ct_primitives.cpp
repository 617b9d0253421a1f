// SPDX-License-Identifier: MIT
// The harness's cases for the constant-time comparison and selection
// primitives of both curves and of util/ct.h, on secret inputs. Generation
// reaches some of them only with public values (the equality tests of its
// self-checks compare published points and scalars), so without these cases
// an early exit in one of them would go unseen. Each comparison is made on a
// pair known to be equal and a pair known to differ, each selection with a
// secret choice of both values, and every revealed result is checked.
#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "crypto/ed25519/field.h"
#include "crypto/ed25519/group.h"
#include "crypto/ed25519/point.h"
#include "crypto/ed25519/scalar.h"
#include "crypto/secp256k1/batch/batch.h"
#include "crypto/secp256k1/field.h"
#include "crypto/secp256k1/group.h"
#include "crypto/secp256k1/point.h"
#include "crypto/secp256k1/scalar.h"
#include "harness.h"
#include "util/ct.h"

namespace ct {

bool util_ct_primitives() {
  bool ok = true;
  const auto a = random_bytes<32>();
  auto b = a;
  b[31] ^= 0x80;  // differs in the last byte only: an early exit would show
  auto c = a;
  c[0] ^= 0x01;  // differs in the first byte only
  const auto sa = secret(a), sa2 = secret(a), sb = secret(b), sc = secret(c);
  ok &= expect(reveal(util::ct::eq_bytes(sa.data(), sa2.data(), 32)) == 1,
               "eq_bytes of equal strings");
  ok &= expect(reveal(util::ct::eq_bytes(sa.data(), sb.data(), 32)) == 0,
               "eq_bytes, last byte differs");
  ok &= expect(reveal(util::ct::eq_bytes(sa.data(), sc.data(), 32)) == 0,
               "eq_bytes, first byte differs");

  const std::uint64_t w = a[0] | 1u;  // non-zero, below 2^63
  ok &= expect(reveal(util::ct::eq_small(secret(w), secret(w))) == 1,
               "eq_small of equal words");
  ok &= expect(reveal(util::ct::eq_small(secret(w), secret(w ^ 2))) == 0,
               "eq_small of different words");
  ok &= expect(reveal(util::ct::is_zero(secret(std::uint64_t{0}))) == 1,
               "is_zero(0)");
  ok &= expect(reveal(util::ct::is_zero(secret(w << 40))) == 0,
               "is_zero of a non-zero word");
  ok &= expect(reveal(util::ct::mask(secret(std::uint64_t{1}))) == ~0ull,
               "mask(1)");
  ok &=
      expect(reveal(util::ct::mask(secret(std::uint64_t{0}))) == 0, "mask(0)");
  if (ok) std::printf("ct_generate: util::ct comparisons and masks\n");
  return ok;
}

bool ed25519_primitives() {
  using namespace crypto::ed25519;
  using detail::Extended;
  using detail::PointAccess;
  bool ok = true;
  const std::uint8_t one = secret(std::uint8_t{1}),
                     zero = secret(std::uint8_t{0});

  // Field elements: a, the same value in other limbs, and a + 1.
  const Fe a = secret(Fe::from_bytes(random_bytes<32>()));
  const Fe a_again = Fe::zero() - (Fe::zero() - a);
  const Fe a_plus_1 = (a + Fe::one()).carry();
  ok &= expect(reveal(ct_eq(a, a_again)) == 1, "Ed25519 ct_eq, equal");
  ok &= expect(reveal(ct_eq(a, a_plus_1)) == 0, "Ed25519 ct_eq, differ");
  ok &= expect(reveal((a - a_again).is_zero()) == 1, "Fe::is_zero(0)");
  ok &= expect(reveal(a_plus_1.is_zero() & a.is_zero()) == 0,
               "Fe::is_zero of a non-zero value");
  ok &= expect(reveal(a.is_negative() ^ (-a).is_negative()) == 1,
               "Fe::is_negative of a and -a");
  ok &= expect(reveal(ct_eq(Fe::select(a, a_plus_1, one), a_plus_1)) == 1 &&
                   reveal(ct_eq(Fe::select(a, a_plus_1, zero), a)) == 1,
               "Fe::select");
  ok &= expect(reveal(ct_eq(a.conditional_negate(one), -a)) == 1 &&
                   reveal(ct_eq(a.conditional_negate(zero), a)) == 1,
               "Fe::conditional_negate");
  FeLoose x = a, y = a_plus_1;
  FeLoose::swap(x, y, one);
  ok &= expect(reveal(ct_eq(x.carry(), a_plus_1) & ct_eq(y.carry(), a)) == 1,
               "FeLoose::swap");
  ok &= expect(reveal(ct_eq(FeLoose::select(x, y, one).carry(), a)) == 1,
               "FeLoose::select");
  const SqrtRatio root = sqrt_ratio_i(square(a), Fe::one());
  ok &= expect(reveal(root.was_square) == 1 &&
                   reveal(ct_eq(square(root.root), square(a))) == 1,
               "sqrt_ratio_i of a square");

  // Scalars.
  const Scalar s = secret(Scalar::from_bytes_mod_order(random_bytes<32>()));
  const Scalar s_again = (s + Scalar::one()) - Scalar::one();
  const Scalar s_plus_1 = s + Scalar::one();
  ok &= expect(reveal(s == s_again), "Ed25519 Scalar ==, equal");
  ok &= expect(!reveal(s == s_plus_1), "Ed25519 Scalar ==, differ");
  ok &= expect(reveal((s - s_again).is_zero()), "Scalar::is_zero(0)");
  ok &= expect(!reveal(s_plus_1.is_zero()) || !reveal(s.is_zero()),
               "Scalar::is_zero of a non-zero value");
  ok &= expect(reveal(Scalar::select(s, s_plus_1, one) == s_plus_1) &&
                   reveal(Scalar::select(s, s_plus_1, zero) == s),
               "Ed25519 Scalar::select");

  // Points: products by the secret scalar through the fixed-base table and
  // through the table of a point (both read with constant-time selects).
  const Point p = mul_base(s);
  const Point p_again = s * Point::base();
  const Point p_next = p + Point::base();
  ok &= expect(reveal(p == p_again), "Ed25519 Point ==, equal");
  ok &= expect(!reveal(p == p_next), "Ed25519 Point ==, differ");
  ok &= expect(reveal((p - p_again).is_identity()), "Point::is_identity");
  ok &= expect(!reveal(p.is_identity()), "Point::is_identity of s·B");
  ok &= expect(reveal(Point::select(p, p_next, one) == p_next) &&
                   reveal(Point::select(p, p_next, zero) == p),
               "Ed25519 Point::select");
  ok &= expect(reveal(p.compress()) == reveal(p_again.compress()),
               "Point::compress");
  // The addends of the point formulas, negated and chosen by secret choices.
  const Extended e = PointAccess::get(p);
  const auto via = [&](const detail::ProjectiveNiels& q) {
    return PointAccess::make(Extended::identity().add(q).to_extended());
  };
  ok &= expect(reveal(via(e.to_niels().conditional_negate(one)) == -p) &&
                   reveal(via(e.to_niels().conditional_negate(zero)) == p),
               "ProjectiveNiels::conditional_negate");
  const detail::ProjectiveNiels chosen = detail::ProjectiveNiels::select(
      e.to_niels(), PointAccess::get(p_next).to_niels(), one);
  ok &= expect(reveal(via(chosen) == p_next), "ProjectiveNiels::select");
  if (ok)
    std::printf(
        "ct_generate: Ed25519 comparisons, selections, negations and "
        "table products\n");
  return ok;
}

bool secp256k1_primitives() {
  using namespace crypto::secp256k1;
  namespace d = crypto::secp256k1::detail;
  bool ok = true;
  const std::uint8_t one = secret(std::uint8_t{1}),
                     zero = secret(std::uint8_t{0});

  // Scalars.
  const Scalar k = secret(Scalar::from_bytes_reduced(random_bytes<32>()));
  const Scalar k_again = (k + Scalar::one()) - Scalar::one();
  const Scalar k_plus_1 = k + Scalar::one();
  ok &= expect(reveal(k == k_again), "secp256k1 Scalar ==, equal");
  ok &= expect(!reveal(k == k_plus_1), "secp256k1 Scalar ==, differ");
  ok &= expect(reveal((k - k_again).is_zero()), "secp256k1 Scalar::is_zero(0)");
  ok &= expect(!reveal(k.is_zero()) || !reveal(k_plus_1.is_zero()),
               "secp256k1 Scalar::is_zero of a non-zero value");
  ok &= expect(reveal(Scalar::select(k, k_plus_1, one) == k_plus_1) &&
                   reveal(Scalar::select(k, k_plus_1, zero) == k),
               "secp256k1 Scalar::select");
  const auto nz = NonZeroScalar::from(k_plus_1 * k_plus_1 + Scalar::one());
  const auto nz_other = NonZeroScalar::from(Scalar::one());
  if (nz && nz_other) {
    ok &= expect(
        reveal(NonZeroScalar::select(*nz, *nz_other, one) == *nz_other) &&
            reveal(NonZeroScalar::select(*nz, *nz_other, zero) == *nz),
        "NonZeroScalar::select and ==");
  }

  // Points: a secret choice between two public points.
  const Point& g = Point::generator();
  const Point minus_g = g.negate();
  const Point chosen = Point::select(g, minus_g, one);
  ok &= expect(
      reveal(chosen.serialize_compressed()) == minus_g.serialize_compressed(),
      "secp256k1 Point::select");

  // The field: equality, the zero test, parity, moves, inversion and square
  // root of a secret element.
  d::Fe x;
  const auto xb = secret(random_bytes<32>());
  d::fe_set_b32(x, xb.data());
  d::fe_normalize(x);
  d::Fe x_again, minus_x, diff;
  d::fe_negate(minus_x, x, 1);
  d::fe_negate(x_again, minus_x, 2);
  diff = x_again;
  d::fe_add(diff, minus_x);  // x - x, magnitude above 1: not normalised
  ok &= expect(reveal(d::fe_normalizes_to_zero(diff)) == 1,
               "fe_normalizes_to_zero(x - x)");
  d::fe_normalize(x_again);
  ok &= expect(reveal(d::fe_equal(x, x_again)) == 1, "fe_equal, equal");
  d::fe_normalize(minus_x);
  ok &= expect(reveal(d::fe_equal(x, minus_x)) == 0, "fe_equal, differ");
  ok &= expect(reveal(d::fe_is_odd(x) ^ d::fe_is_odd(minus_x)) == 1,
               "fe_is_odd of x and -x");
  d::Fe moved = x;
  d::fe_cmov(moved, minus_x, secret(std::uint64_t{1}));
  ok &= expect(reveal(d::fe_equal(moved, minus_x)) == 1, "fe_cmov");
  d::Fe inv, product;
  d::fe_inv(inv, x);
  d::fe_mul(product, inv, x);
  d::fe_normalize(product);
  ok &= expect(reveal(d::fe_equal(product, d::fe_from_int(1))) == 1, "fe_inv");
  d::Fe sq, root;
  d::fe_sqr(sq, x);
  ok &= expect(reveal(d::fe_sqrt(root, sq)) == 1, "fe_sqrt of a square");

  // The constant-time batch: every table row scanned for secret digits.
  const FixedBase table(g, crypto::Tables::ct);
  const std::vector<Scalar> scalars = {k, k_plus_1, -k};
  std::vector<CtProduct> out(scalars.size());
  Batch::mul_ct(table, scalars, out);
  for (std::size_t i = 0; i < scalars.size(); ++i) {
    const auto want = mul_vartime(reveal(scalars[i]), g).point();
    ok &= expect(
        want && reveal(out[i].compressed()) == want->serialize_compressed(),
        "mul_ct");
  }
  if (ok)
    std::printf(
        "ct_generate: secp256k1 comparisons, selections, field tests and "
        "table products\n");
  return ok;
}

}  // namespace ct
