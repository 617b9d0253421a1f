// Scalars of scalar.h: 4x64-bit arithmetic modulo n, and the endomorphism
// split of the variable-time multipliers.
#include "crypto/secp256k1/scalar.h"

#include <sodium/utils.h>

#include "util/ct.h"
#include "util/ct_check.h"
#include "util/int128.h"
#include "util/secret.h"

namespace crypto::secp256k1 {
namespace {

using util::u128;

using detail::Limbs;

// n, and 2^256 - n (a 129-bit number): reduction folds the part above 2^256
// back in as a multiple of 2^256 - n, as libsecp256k1's scalar_4x64 does.
constexpr Limbs kN = {0xBFD25E8CD0364141, 0xBAAEDCE6AF48A03B,
                      0xFFFFFFFFFFFFFFFE, 0xFFFFFFFFFFFFFFFF};
constexpr std::array<std::uint64_t, 3> kNC = {0x402DA1732FC9BEBF,
                                              0x4551231950B75FC4, 1};

// 1 if a >= n, else 0: the final borrow of a - n, inverted.
std::uint64_t overflows(const Limbs& a) {
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const u128 t = u128{a[i]} - kN[i] - borrow;
    borrow = static_cast<std::uint64_t>(t >> 64) & 1;
  }
  return borrow ^ 1;
}

// a + overflow·(2^256 - n) mod 2^256, i.e. a - overflow·n when the true value
// is below 2n. overflow is 0 or 1.
void reduce(Limbs& a, std::uint64_t overflow) {
  u128 t = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    t += u128{a[i]} + (i < 3 ? u128{kNC[i]} * overflow : 0);
    a[i] = static_cast<std::uint64_t>(t);
    t >>= 64;
  }
}

// out = lo + hi·(2^256 - n), with lo four limbs and hi H limbs; the caller
// guarantees that the result fits in O limbs. Fixed loop bounds keep it
// constant-time.
template <std::size_t H, std::size_t O>
void fold(const std::uint64_t* lo, const std::uint64_t* hi,
          std::array<std::uint64_t, O>& out) {
  static_assert(O >= 4 && O >= H + 2);
  out = {};
  for (std::size_t i = 0; i < 4; ++i) out[i] = lo[i];
  for (std::size_t i = 0; i < H; ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      const u128 t = u128{hi[i]} * kNC[j] + out[i + j] + carry;
      out[i + j] = static_cast<std::uint64_t>(t);
      carry = static_cast<std::uint64_t>(t >> 64);
    }
    for (std::size_t k = i + 3; k < O; ++k) {
      const u128 t = u128{out[k]} + carry;
      out[k] = static_cast<std::uint64_t>(t);
      carry = static_cast<std::uint64_t>(t >> 64);
    }
  }
}

// The 256-bit big-endian integer as limbs, unreduced.
void load_be(std::span<const std::uint8_t, 32> be, Limbs& d) {
  d = {};
  for (std::size_t i = 0; i < 32; ++i)
    d[(31 - i) / 8] |= std::uint64_t{be[i]} << (8 * ((31 - i) % 8));
}

}  // namespace

Scalar::Scalar() : d_{} {}

Scalar Scalar::zero() { return Scalar(); }

Scalar Scalar::one() {
  Scalar s;
  s.d_[0] = 1;
  return s;
}

Scalar Scalar::from_bytes_reduced(std::span<const std::uint8_t, 32> be) {
  Limbs l;
  load_be(be, l);
  return from_limbs_reduced(l);
}

Scalar Scalar::from_limbs_reduced(const std::array<std::uint64_t, 4>& limbs) {
  Scalar s;
  s.d_ = limbs;
  // Below 2^256 < 2n, so one conditional subtraction suffices.
  reduce(s.d_, overflows(s.d_));
  return s;
}

std::optional<Scalar> Scalar::from_bytes_checked(
    std::span<const std::uint8_t, 32> be) {
  Scalar s;
  load_be(be, s.d_);
  if (overflows(s.d_) != 0) return std::nullopt;
  return s;
}

std::array<std::uint8_t, 32> Scalar::to_bytes() const {
  std::array<std::uint8_t, 32> out;
  for (std::size_t i = 0; i < 32; ++i)
    out[31 - i] = static_cast<std::uint8_t>(d_[i / 8] >> (8 * (i % 8)));
  return out;
}

Scalar operator+(const Scalar& a, const Scalar& b) {
  Scalar r;
  u128 t = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    t += u128{a.d_[i]} + b.d_[i];
    r.d_[i] = static_cast<std::uint64_t>(t);
    t >>= 64;
  }
  // A carry out of 2^256 leaves r small (below n), so the two overflow
  // signals never add up to 2.
  reduce(r.d_, static_cast<std::uint64_t>(t) + overflows(r.d_));
  return r;
}

Scalar Scalar::operator-() const {
  // n - a, forced to zero when a is zero (n itself is not canonical).
  const std::uint64_t mask =
      util::ct::is_zero(d_[0] | d_[1] | d_[2] | d_[3]) - 1;
  Scalar r;
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const u128 t = u128{kN[i]} - d_[i] - borrow;
    r.d_[i] = static_cast<std::uint64_t>(t) & mask;
    borrow = static_cast<std::uint64_t>(t >> 64) & 1;
  }
  return r;
}

Scalar operator-(const Scalar& a, const Scalar& b) { return a + (-b); }

Scalar operator*(const Scalar& a, const Scalar& b) {
  // The partial products are as secret as the factors: wiped on return.
  util::Secret<std::array<std::uint64_t, 8>> wide;
  util::Secret<std::array<std::uint64_t, 7>> fold1;
  util::Secret<std::array<std::uint64_t, 5>> fold2, fold3;
  auto& l = *wide;
  auto& m = *fold1;
  auto& p = *fold2;
  auto& q = *fold3;
  for (std::size_t i = 0; i < 4; ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const u128 t = u128{a.d_[i]} * b.d_[j] + l[i + j] + carry;
      l[i + j] = static_cast<std::uint64_t>(t);
      carry = static_cast<std::uint64_t>(t >> 64);
    }
    l[i + 4] = carry;
  }
  // Fold the 512-bit product three times: below 2^386, then 2^260, then
  // 2^256 + 2^133, which one conditional subtraction brings below n.
  fold<4>(l.data(), l.data() + 4, m);
  fold<3>(m.data(), m.data() + 4, p);
  fold<1>(p.data(), p.data() + 4, q);
  Scalar r;
  for (std::size_t i = 0; i < 4; ++i) r.d_[i] = q[i];
  reduce(r.d_, q[4] + overflows(r.d_));
  return r;
}

bool operator==(const Scalar& a, const Scalar& b) {
  std::uint64_t diff = 0;
  for (std::size_t i = 0; i < 4; ++i) diff |= a.d_[i] ^ b.d_[i];
  return util::ct::is_zero(diff) != 0;
}

bool Scalar::is_zero() const {
  return util::ct::is_zero(d_[0] | d_[1] | d_[2] | d_[3]) != 0;
}

Scalar Scalar::select(const Scalar& a, const Scalar& b, std::uint8_t choice) {
  const std::uint64_t mask = util::ct::mask(util::ct::is_zero(choice) ^ 1);
  Scalar r;
  for (std::size_t i = 0; i < 4; ++i)
    r.d_[i] = (a.d_[i] & ~mask) | (b.d_[i] & mask);
  return r;
}

std::optional<NonZeroScalar> NonZeroScalar::from(const Scalar& s) {
  const bool zero = s.is_zero();
  // Public: zero-ness is the one thing this shows; for a secret it is a
  // negligible-probability event that stops the process.
  util::ct_declassify(&zero, sizeof zero);
  if (zero) return std::nullopt;
  return NonZeroScalar(s);
}

NonZeroScalar NonZeroScalar::select(const NonZeroScalar& a,
                                    const NonZeroScalar& b,
                                    std::uint8_t choice) {
  return NonZeroScalar(Scalar::select(a.s_, b.s_, choice));
}

// --- The endomorphism split
// ---------------------------------------------------

namespace detail {

Limbs mul_shift_384(const Limbs& a, const Limbs& b) {
  std::array<std::uint64_t, 8> p{};
  for (std::size_t i = 0; i < 4; ++i) {
    u128 carry = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const u128 t = u128{a[i]} * b[j] + p[i + j] + carry;
      p[i + j] = static_cast<std::uint64_t>(t);
      carry = t >> 64;
    }
    p[i + 4] = static_cast<std::uint64_t>(carry);
  }
  const u128 rounded = ((u128{p[7]} << 64) | p[6]) + (p[5] >> 63);
  return {static_cast<std::uint64_t>(rounded),
          static_cast<std::uint64_t>(rounded >> 64), 0, 0};
}

namespace {

// The magnitude of s read as a signed residue: s itself if it is below
// 2^255, else n - s with the sign set.
SignedLimbs signed_of(const Scalar& s) {
  const Limbs l = s.limbs();
  if ((l[3] >> 63) == 0) return {l, false};
  return {(-s).limbs(), true};
}

// The constants of libsecp256k1's split (Gallant, Lambert and Vanstone): g1
// and g2 are round(2^384·b2/n) and round(2^384·(-b1)/n) for the short basis
// (a1, b1), (a2, b2) of the lattice of (a, b) with a + bλ = 0 mod n.
constexpr Limbs kG1 = {0xE893209A45DBB031, 0x3DAA8A1471E8CA7F,
                       0xE86C90E49284EB15, 0x3086D221A7D46BCD};
constexpr Limbs kG2 = {0x1571B4AE8AC47F71, 0x221208AC9DF506C6,
                       0x6F547FA90ABFE4C4, 0xE4437ED6010E8828};
constexpr Limbs kMinusB1 = {0x6F547FA90ABFE4C3, 0xE4437ED6010E8828, 0, 0};
constexpr Limbs kMinusB2 = {0xD765CDA83DB1562C, 0x8A280AC50774346D,
                            0xFFFFFFFFFFFFFFFE, 0xFFFFFFFFFFFFFFFF};
constexpr Limbs kMinusLambda = {0xE0CFC810B51283CF, 0xA880B9FC8EC739C2,
                                0x5AD9E3FD77ED9BA4, 0xAC9C52B33FA3CF1F};

}  // namespace

void split_lambda_vartime(const Scalar& k, SignedLimbs& k1, SignedLimbs& k2) {
  // All below n, so the reductions leave them as they are (made per call:
  // three comparisons, and no first-use guard for a fork to copy).
  const Scalar minus_b1 = Scalar::from_limbs_reduced(kMinusB1);
  const Scalar minus_b2 = Scalar::from_limbs_reduced(kMinusB2);
  const Scalar minus_lambda = Scalar::from_limbs_reduced(kMinusLambda);
  const Limbs kl = k.limbs();
  const Scalar c1 = Scalar::from_limbs_reduced(mul_shift_384(kl, kG1));
  const Scalar c2 = Scalar::from_limbs_reduced(mul_shift_384(kl, kG2));
  const Scalar r2 = c1 * minus_b1 + c2 * minus_b2;
  const Scalar r1 = r2 * minus_lambda + k;
  k1 = signed_of(r1);
  k2 = signed_of(r2);
}

}  // namespace detail

}  // namespace crypto::secp256k1
