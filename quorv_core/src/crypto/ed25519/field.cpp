// SPDX-License-Identifier: MIT
// The out-of-line parts of GF(2^255 - 19) (field.h): encoding, inversion (one
// and batched), the square root of a ratio.
#include "crypto/ed25519/field.h"

#include <vector>

namespace crypto::ed25519 {
inline namespace QUORV_LIMB_NAMESPACE {

namespace {

std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t r = 0;
  for (int i = 7; i >= 0; --i) r = (r << 8) | p[i];
  return r;
}

// z^(2^250 - 1) and z^11, the shared prefix of the inversion and square-root
// exponents (the ref10 addition chain: 254 squarings, 11 multiplications).
struct Pow22501 {
  Fe t250;
  Fe z11;
};

Pow22501 pow22501(const Fe& z) {
  const Fe z2 = square(z);
  const Fe z9 = pow2k(z2, 2) * z;
  const Fe z11 = z9 * z2;
  const Fe z_5_0 = square(z11) * z9;          // 2^5 - 1
  const Fe z_10_0 = pow2k(z_5_0, 5) * z_5_0;  // 2^10 - 1
  const Fe z_20_0 = pow2k(z_10_0, 10) * z_10_0;
  const Fe z_40_0 = pow2k(z_20_0, 20) * z_20_0;
  const Fe z_50_0 = pow2k(z_40_0, 10) * z_10_0;
  const Fe z_100_0 = pow2k(z_50_0, 50) * z_50_0;
  const Fe z_200_0 = pow2k(z_100_0, 100) * z_100_0;
  const Fe z_250_0 = pow2k(z_200_0, 50) * z_50_0;
  return {z_250_0, z11};
}

}  // namespace

#if QUORV_LIMB32

Fe Fe::from_bytes(std::span<const std::uint8_t, 32> bytes) {
  // Limb i takes the bits of its offset, 26 or 25 of them; bit 255 is left.
  const std::uint64_t w[4] = {load64(bytes.data()), load64(bytes.data() + 8),
                              load64(bytes.data() + 16),
                              load64(bytes.data() + 24)};
  Limbs r;
  unsigned at = 0;
  for (std::size_t i = 0; i < kLimbCount; ++i) {
    const unsigned word = at / 64, shift = at % 64;
    std::uint64_t v = w[word] >> shift;
    if (shift + static_cast<unsigned>(detail::width(i)) > 64)
      v |= w[word + 1] << (64 - shift);
    r[i] = static_cast<Limb>(v) & detail::low(i);
    at += static_cast<unsigned>(detail::width(i));
  }
  return from_limbs(r);
}

std::array<std::uint8_t, 32> Fe::to_bytes() const {
  // After a weak reduction the value is below 2p, so it is >= p exactly when
  // adding 19 carries out of bit 255; q is that carry.
  Limbs h = FeLoose(*this).carry().v_;
  std::uint32_t q = (h[0] + 19) >> 26;
  for (std::size_t i = 1; i < kLimbCount; ++i)
    q = (h[i] + q) >> detail::width(i);
  // value + 19q - 2^255 q: the subtraction is the final mask of limb 9.
  h[0] += 19 * q;
  for (std::size_t i = 0; i + 1 < kLimbCount; ++i) {
    h[i + 1] += h[i] >> detail::width(i);
    h[i] &= detail::low(i);
  }
  h[9] &= detail::kLow25;

  std::array<std::uint8_t, 32> out{};
  std::uint64_t acc = 0;  // bits not yet written, below 2^34
  unsigned bits = 0, next = 0;
  for (std::size_t i = 0; i < kLimbCount; ++i) {
    acc |= std::uint64_t{h[i]} << bits;
    bits += static_cast<unsigned>(detail::width(i));
    for (; bits >= 8; bits -= 8, acc >>= 8)
      out[next++] = static_cast<std::uint8_t>(acc);
  }
  out[31] = static_cast<std::uint8_t>(acc);  // the last 7 bits
  return out;
}

#else

Fe Fe::from_bytes(std::span<const std::uint8_t, 32> bytes) {
  const std::uint64_t w0 = load64(bytes.data()), w1 = load64(bytes.data() + 8),
                      w2 = load64(bytes.data() + 16),
                      w3 = load64(bytes.data() + 24);
  return from_limbs(
      w0 & detail::kLow51, ((w0 >> 51) | (w1 << 13)) & detail::kLow51,
      ((w1 >> 38) | (w2 << 26)) & detail::kLow51,
      ((w2 >> 25) | (w3 << 39)) & detail::kLow51, (w3 >> 12) & detail::kLow51);
}

std::array<std::uint8_t, 32> Fe::to_bytes() const {
  // After a weak reduction the value is below 2p, so it is >= p exactly when
  // adding 19 carries out of bit 255; q is that carry.
  const Fe t = FeLoose(*this).carry();
  std::uint64_t h0 = t.v_[0], h1 = t.v_[1], h2 = t.v_[2], h3 = t.v_[3],
                h4 = t.v_[4];
  std::uint64_t q = (h0 + 19) >> 51;
  q = (h1 + q) >> 51;
  q = (h2 + q) >> 51;
  q = (h3 + q) >> 51;
  q = (h4 + q) >> 51;
  // value + 19q - 2^255 q: the subtraction is the final mask of h4.
  h0 += 19 * q;
  h1 += h0 >> 51;
  h0 &= detail::kLow51;
  h2 += h1 >> 51;
  h1 &= detail::kLow51;
  h3 += h2 >> 51;
  h2 &= detail::kLow51;
  h4 += h3 >> 51;
  h3 &= detail::kLow51;
  h4 &= detail::kLow51;

  const std::uint64_t w[4] = {h0 | (h1 << 51), (h1 >> 13) | (h2 << 38),
                              (h2 >> 26) | (h3 << 25), (h3 >> 39) | (h4 << 12)};
  std::array<std::uint8_t, 32> out;
  for (std::size_t i = 0; i < 32; ++i)
    out[i] = static_cast<std::uint8_t>(w[i / 8] >> (8 * (i % 8)));
  return out;
}

#endif  // QUORV_LIMB32

std::uint8_t Fe::is_negative() const { return to_bytes()[0] & 1; }

std::uint8_t Fe::is_zero() const {
  static constexpr std::array<std::uint8_t, 32> kZero{};
  return util::ct::eq_bytes(to_bytes().data(), kZero.data(), 32);
}

std::uint8_t ct_eq(const Fe& a, const Fe& b) {
  const auto x = a.to_bytes();
  const auto y = b.to_bytes();
  return util::ct::eq_bytes(x.data(), y.data(), 32);
}

Fe Fe::invert() const {
  // p - 2 = (2^250 - 1) * 2^5 + 11.
  const Pow22501 t = pow22501(*this);
  return pow2k(t.t250, 5) * t.z11;
}

void invert_all(std::span<Fe> values) {
  if (values.empty()) return;
  // prefix[i] = v_0 ... v_i; one inversion of the full product, then each
  // inverse is peeled off from the back.
  std::vector<Fe> prefix(values.size());
  Fe acc = Fe::one();
  for (std::size_t i = 0; i < values.size(); ++i) {
    acc = acc * values[i];
    prefix[i] = acc;
  }
  Fe inv = acc.invert();
  for (std::size_t i = values.size(); i-- > 1;) {
    const Fe vi = inv * prefix[i - 1];
    inv = inv * values[i];
    values[i] = vi;
  }
  values[0] = inv;
}

Fe Fe::pow_p58() const {
  // (p - 5)/8 = 2^252 - 3 = (2^250 - 1) * 2^2 + 1.
  const Pow22501 t = pow22501(*this);
  return pow2k(t.t250, 2) * *this;
}

SqrtRatio sqrt_ratio_i(const Fe& u, const Fe& v) {
  // r = u v^3 (u v^7)^((p-5)/8); then v r^2 is u, -u or -u sqrt(-1) when
  // u/v is a square or not, and multiplying r by sqrt(-1) fixes the two
  // flipped cases.
  const Fe v3 = square(v) * v;
  const Fe v7 = square(v3) * v;
  Fe r = (u * v3) * (u * v7).pow_p58();
  const Fe check = v * square(r);

  // check is reduced once and compared with each candidate's bytes.
  const Fe u_neg = -u;
  const auto check_bytes = check.to_bytes();
  const auto equals = [&](const Fe& candidate) {
    return util::ct::eq_bytes(check_bytes.data(), candidate.to_bytes().data(),
                              32);
  };
  const std::uint8_t correct_sign = equals(u);
  const std::uint8_t flipped_sign = equals(u_neg);
  const std::uint8_t flipped_sign_i = equals(u_neg * kSqrtM1);

  r = Fe::select(r, kSqrtM1 * r,
                 static_cast<std::uint8_t>(flipped_sign | flipped_sign_i));
  r = r.conditional_negate(r.is_negative());
  return {static_cast<std::uint8_t>(correct_sign | flipped_sign), r};
}

}  // namespace QUORV_LIMB_NAMESPACE
}  // namespace crypto::ed25519
