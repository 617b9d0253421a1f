// SPDX-License-Identifier: MIT
// Scalars of scalar.h: arithmetic modulo n in words of the limb size, and
// the endomorphism split of the variable-time multipliers.
#include "crypto/secp256k1/scalar.h"

#include <sodium/utils.h>

#include "util/ct.h"
#include "util/ct_check.h"
#include "util/limbs.h"
#if !QUORV_LIMB32
#include "util/int128.h"
#endif
#include "util/secret.h"

namespace crypto::secp256k1 {
inline namespace QUORV_LIMB_NAMESPACE {
namespace {

using detail::Limbs;

// The arithmetic runs on words of the limb size (util/limbs.h): four 64-bit
// words with 128-bit products, or eight 32-bit words with 64-bit products
// (libsecp256k1's scalar_4x64 and scalar_8x32). The same code serves both;
// a Scalar keeps its value in four 64-bit limbs either way.
#if QUORV_LIMB32
using Word = std::uint32_t;
using Dword = std::uint64_t;
#else
using Word = std::uint64_t;
using Dword = util::u128;
#endif
constexpr unsigned kWordBits = 8 * sizeof(Word);
constexpr std::size_t kW = 256 / kWordBits;  // words of a scalar
using Words = std::array<Word, kW>;

constexpr Words to_words(const Limbs& l) {
  Words w{};
  for (std::size_t i = 0; i < kW; ++i)
    w[i] = static_cast<Word>(l[i * kWordBits / 64] >> (i * kWordBits % 64));
  return w;
}

constexpr Limbs to_limbs(const Words& w) {
  Limbs l{};
  for (std::size_t i = 0; i < kW; ++i)
    l[i * kWordBits / 64] |= std::uint64_t{w[i]} << (i * kWordBits % 64);
  return l;
}

constexpr Word low(Dword t) { return static_cast<Word>(t); }
constexpr Word high(Dword t) { return static_cast<Word>(t >> kWordBits); }

// n, and 2^256 - n (a 129-bit number): reduction folds the part above 2^256
// back in as a multiple of 2^256 - n, as libsecp256k1 does.
constexpr Words kN = to_words({0xBFD25E8CD0364141, 0xBAAEDCE6AF48A03B,
                               0xFFFFFFFFFFFFFFFE, 0xFFFFFFFFFFFFFFFF});
constexpr std::size_t kNCWords = 128 / kWordBits + 1;
constexpr std::array<Word, kNCWords> kNC = [] {
  const Words nc = to_words({0x402DA1732FC9BEBF, 0x4551231950B75FC4, 1, 0});
  std::array<Word, kNCWords> r{};
  for (std::size_t i = 0; i < kNCWords; ++i) r[i] = nc[i];
  return r;
}();

// 1 if a >= n, else 0: the final borrow of a - n, inverted.
Word overflows(const Words& a) {
  Word borrow = 0;
  for (std::size_t i = 0; i < kW; ++i)
    borrow = high(Dword{a[i]} - kN[i] - borrow) & 1;
  return borrow ^ 1;
}

// a + overflow·(2^256 - n) mod 2^256, i.e. a - overflow·n when the true value
// is below 2n. overflow is 0 or 1.
void reduce(Words& a, Word overflow) {
  Dword t = 0;
  for (std::size_t i = 0; i < kW; ++i) {
    t += Dword{a[i]} + (i < kNCWords ? Dword{kNC[i]} * overflow : 0);
    a[i] = low(t);
    t >>= kWordBits;
  }
}

// out = lo + hi·(2^256 - n), with lo a scalar's words and hi H words; the
// caller guarantees that the result fits in O words. Fixed loop bounds keep
// it constant-time.
template <std::size_t H, std::size_t O>
void fold(const Word* lo, const Word* hi, std::array<Word, O>& out) {
  static_assert(O >= kW && O >= H + kNCWords - 1);
  out = {};
  for (std::size_t i = 0; i < kW; ++i) out[i] = lo[i];
  for (std::size_t i = 0; i < H; ++i) {
    Word carry = 0;
    for (std::size_t j = 0; j < kNCWords; ++j) {
      const Dword t = Dword{hi[i]} * kNC[j] + out[i + j] + carry;
      out[i + j] = low(t);
      carry = high(t);
    }
    for (std::size_t k = i + kNCWords; k < O; ++k) {
      const Dword t = Dword{out[k]} + carry;
      out[k] = low(t);
      carry = high(t);
    }
  }
}

// The 512-bit product of two scalars' words.
void mul_wide(const Words& a, const Words& b, std::array<Word, 2 * kW>& l) {
  l = {};
  for (std::size_t i = 0; i < kW; ++i) {
    Word carry = 0;
    for (std::size_t j = 0; j < kW; ++j) {
      const Dword t = Dword{a[i]} * b[j] + l[i + j] + carry;
      l[i + j] = low(t);
      carry = high(t);
    }
    l[i + kW] = carry;
  }
}

// The 256-bit big-endian integer as limbs, unreduced.
// Shifts by constants only: a 32-bit target would turn a 64-bit shift by a
// varying count into a branch on it.
void load_be(std::span<const std::uint8_t, 32> be, Limbs& d) {
  for (std::size_t i = 0; i < 4; ++i) {
    std::uint64_t v = 0;
    for (std::size_t j = 0; j < 8; ++j) v = (v << 8) | be[8 * (3 - i) + j];
    d[i] = v;
  }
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
  Words w = to_words(limbs);
  // Below 2^256 < 2n, so one conditional subtraction suffices.
  reduce(w, overflows(w));
  Scalar s;
  s.d_ = to_limbs(w);
  util::wipe_bytes(w.data(), sizeof w);
  return s;
}

std::optional<Scalar> Scalar::from_bytes_checked(
    std::span<const std::uint8_t, 32> be) {
  Scalar s;
  load_be(be, s.d_);
  if (overflows(to_words(s.d_)) != 0) return std::nullopt;
  return s;
}

std::array<std::uint8_t, 32> Scalar::to_bytes() const {
  std::array<std::uint8_t, 32> out;
  for (std::size_t i = 0; i < 4; ++i) {
    std::uint64_t v = d_[i];
    for (std::size_t j = 0; j < 8; ++j, v >>= 8)
      out[31 - 8 * i - j] = static_cast<std::uint8_t>(v);
  }
  return out;
}

Scalar operator+(const Scalar& a, const Scalar& b) {
  util::Secret<Words> sum;
  const Words x = to_words(a.d_), y = to_words(b.d_);
  Words& w = *sum;
  Dword t = 0;
  for (std::size_t i = 0; i < kW; ++i) {
    t += Dword{x[i]} + y[i];
    w[i] = low(t);
    t >>= kWordBits;
  }
  // A carry out of 2^256 leaves the sum small (below n), so the two
  // overflow signals never add up to 2.
  reduce(w, low(t) + overflows(w));
  Scalar r;
  r.d_ = to_limbs(w);
  return r;
}

Scalar Scalar::operator-() const {
  // n - a, forced to zero when a is zero (n itself is not canonical).
  const std::uint64_t mask =
      util::ct::is_zero(d_[0] | d_[1] | d_[2] | d_[3]) - 1;
  util::Secret<Words> negated;
  const Words x = to_words(d_);
  Words& w = *negated;
  Word borrow = 0;
  for (std::size_t i = 0; i < kW; ++i) {
    const Dword t = Dword{kN[i]} - x[i] - borrow;
    w[i] = low(t) & static_cast<Word>(mask);
    borrow = high(t) & 1;
  }
  Scalar r;
  r.d_ = to_limbs(w);
  return r;
}

Scalar operator-(const Scalar& a, const Scalar& b) { return a + (-b); }

Scalar operator*(const Scalar& a, const Scalar& b) {
  // Fold the 512-bit product three times: below 2^386, then 2^260, then
  // 2^256 + 2^133, which one conditional subtraction brings below n.
  constexpr std::size_t kO1 = (386 + kWordBits - 1) / kWordBits;
  constexpr std::size_t kO2 = (260 + kWordBits - 1) / kWordBits;
  // The partial products are as secret as the factors: wiped on return.
  util::Secret<std::array<Word, 2 * kW>> wide;
  util::Secret<std::array<Word, kO1>> fold1;
  util::Secret<std::array<Word, kO2>> fold2;
  util::Secret<std::array<Word, kW + 1>> fold3;
  util::Secret<Words> x, y;
  *x = to_words(a.d_);
  *y = to_words(b.d_);
  auto& l = *wide;
  auto& m = *fold1;
  auto& p = *fold2;
  auto& q = *fold3;
  mul_wide(*x, *y, l);
  fold<kW>(l.data(), l.data() + kW, m);
  fold<kO1 - kW>(m.data(), m.data() + kW, p);
  fold<kO2 - kW>(p.data(), p.data() + kW, q);
  Words& w = *x;
  for (std::size_t i = 0; i < kW; ++i) w[i] = q[i];
  reduce(w, q[kW] + overflows(w));
  Scalar r;
  r.d_ = to_limbs(w);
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

}  // namespace QUORV_LIMB_NAMESPACE

// --- The endomorphism split
// ---------------------------------------------------

namespace detail {
inline namespace QUORV_LIMB_NAMESPACE {

Limbs mul_shift_384(const Limbs& a, const Limbs& b) {
  std::array<Word, 2 * kW> p;
  mul_wide(to_words(a), to_words(b), p);
  // Words from bit 384 up, plus bit 383.
  constexpr std::size_t kAt = 384 / kWordBits;
  Words top{};
  Word carry = p[kAt - 1] >> (kWordBits - 1);
  for (std::size_t i = kAt; i < 2 * kW; ++i) {
    const Dword t = Dword{p[i]} + carry;
    top[i - kAt] = low(t);
    carry = high(t);
  }
  return to_limbs(top);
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

}  // namespace QUORV_LIMB_NAMESPACE
}  // namespace detail

}  // namespace crypto::secp256k1
