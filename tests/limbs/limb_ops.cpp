// SPDX-License-Identifier: MIT
// limb_ops.h in the limb size this file is compiled with.
#include "limbs/limb_ops.h"

#include "crypto/ed25519/field.h"
#include "crypto/secp256k1/field.h"
#include "crypto/secp256k1/scalar.h"

namespace limb_ops::QUORV_LIMB_NAMESPACE {

namespace {

namespace ed = crypto::ed25519;
namespace secp = crypto::secp256k1;

// Runs the field operations of both curves and the scalar operations of secp256k1 on one pair of
// 32-byte inputs and gives every result back as bytes, so that builds with different limb sizes
// can be compared by plain equality. Each entry point decodes its inputs once and takes the single
// operations from those values. The two field functions then feed results through 40 rounds
// without full reduction, where a lost carry would spread into the final product. No state is kept
// between calls.
Bytes be_of(const secp::detail::Fe& a) {
  Bytes out;
  secp::detail::fe_get_b32(out.data(), a);
  return out;
}

// A normalised secp256k1 element of the value mod p.
secp::detail::Fe secp_fe(const Bytes& b, std::uint64_t& below_p) {
  secp::detail::Fe r;
  below_p = secp::detail::fe_set_b32(r, b.data());
  secp::detail::fe_normalize(r);
  return r;
}

// Takes its element by value, so the caller's copy keeps its loose form; be_of needs the
// normalised one.
Bytes canonical(secp::detail::Fe a) {
  secp::detail::fe_normalize(a);
  return be_of(a);
}

}  // namespace

Ed25519Field ed25519_field(const Bytes& a_bytes, const Bytes& b_bytes) {
  const ed::Fe a = ed::Fe::from_bytes(a_bytes), b = ed::Fe::from_bytes(b_bytes);
  Ed25519Field r{};
  r.a = a.to_bytes();
  r.mul = (a * b).to_bytes();
  r.sqr = square(a).to_bytes();
  // A sum of two elements is a FeLoose, so it is carried back to an Fe before it is encoded.
  r.add = (a + b).carry().to_bytes();
  r.sub = (a - b).to_bytes();
  r.neg = (-a).to_bytes();
  r.inv = a.invert().to_bytes();
  r.pow_p58 = a.pow_p58().to_bytes();
  const ed::SqrtRatio s = ed::sqrt_ratio_i(a, b);
  r.root = s.root.to_bytes();
  r.was_square = s.was_square;
  r.negative = a.is_negative();
  r.zero = a.is_zero();
  // A chain that keeps every intermediate unreduced: loose sums fed to
  // products, squares and differences, 2a^2, selects and swaps.
  ed::Fe x = a, y = b;
  // The flags run through all eight combinations of swap, select and negate within 12 rounds.
  // Round 6, for example, passes 0 to the swap, 1 to the select and 1 to the negation.
  for (int i = 0; i < 40; ++i) {
    const ed::FeLoose sum = x + y;
    ed::Fe t = sum * (x - y);
    t = square(t + x) - ed::square2(y);
    ed::FeLoose u = t, w = y;
    ed::FeLoose::swap(u, w, static_cast<std::uint8_t>(i & 1));
    x = (u.carry() * ed::kEdwardsD2 + ed::Fe::one()).carry();
    y = ed::Fe::select(w.carry(), t, static_cast<std::uint8_t>((i >> 1) & 1))
            .conditional_negate(static_cast<std::uint8_t>(i % 3 == 0));
  }
  r.chain = (x * y).to_bytes();
  return r;
}

Secp256k1Field secp256k1_field(const Bytes& a_bytes, const Bytes& b_bytes) {
  using namespace secp::detail;
  Secp256k1Field r{};
  std::uint64_t b_below_p;
  const Fe a = secp_fe(a_bytes, r.a_below_p), b = secp_fe(b_bytes, b_below_p);
  r.a = be_of(a);
  Fe t;
  fe_mul(t, a, b);
  r.mul = canonical(t);
  fe_sqr(t, a);
  r.sqr = canonical(t);
  t = a;
  fe_add(t, b);
  r.add = canonical(t);
  // The last argument bounds the magnitude of the operand: a is normalised, so 1 is enough.
  fe_negate(t, a, 1);
  r.neg = canonical(t);
  fe_inv(t, a);
  r.inv = canonical(t);
  fe_inv_vartime(t, a);
  r.inv_vartime = canonical(t);
  // The root is recorded even without a square root, so both sizes must also agree on what t then
  // holds.
  r.has_root = fe_sqrt(t, a);
  r.root = canonical(t);
  r.zero = fe_normalizes_to_zero(a);
  // A chain at the magnitudes the group formulas use: sums, negations and
  // small multiples up to magnitude 8 fed to products, never normalised
  // between.
  Fe x = a, y = b;
  // Each round computes n = i - x - 2y. With x = 1, y = 2 and i = 0, s is 3 and n goes -3, -6, -5,
  // -5. The bound given to fe_negate must cover s, which is a sum of two elements.
  for (int i = 0; i < 40; ++i) {
    Fe n, s = x;
    fe_add(s, y);                                           // 2
    fe_negate(n, s, 2);                                     // 3
    fe_mul_int(n, 2);                                       // 6
    fe_add(n, x);                                           // 7
    fe_add(n, fe_from_int(static_cast<std::uint32_t>(i)));  // 8
    fe_mul(x, n, s);
    fe_sqr(y, n);
    fe_cmov(y, x, static_cast<std::uint64_t>(i & 1));
    if (i % 5 == 4) fe_normalize_weak(x);
  }
  fe_mul(t, x, y);
  r.chain = canonical(t);
  return r;
}

Secp256k1Scalar secp256k1_scalar(const Bytes& a_bytes, const Bytes& b_bytes) {
  Secp256k1Scalar r{};
  // Only the range answer comes from the checked decoder. The arithmetic uses reduced values, so
  // inputs from n up are exercised too; n itself becomes 0.
  r.a_in_range = secp::Scalar::from_bytes_checked(a_bytes).has_value();
  const auto a = secp::Scalar::from_bytes_reduced(a_bytes);
  const auto b = secp::Scalar::from_bytes_reduced(b_bytes);
  r.a = a.to_bytes();
  r.mul = (a * b).to_bytes();
  r.add = (a + b).to_bytes();
  r.sub = (a - b).to_bytes();
  r.neg = (-a).to_bytes();
  secp::detail::SignedLimbs k1, k2;
  // Splitting the product instead of a plain input gives the split a value already reduced mod n.
  // Signs are compared apart from the magnitudes.
  secp::detail::split_lambda_vartime(a * b, k1, k2);
  r.k1 = secp::Scalar::from_limbs_reduced(k1.magnitude).to_bytes();
  r.k2 = secp::Scalar::from_limbs_reduced(k2.magnitude).to_bytes();
  r.k1_negative = k1.negative;
  r.k2_negative = k2.negative;
  return r;
}

}  // namespace limb_ops::QUORV_LIMB_NAMESPACE
