// SPDX-License-Identifier: MIT
// The recodings of recode.h: width-w NAFs of public integers and the signed
// radix-16 digits of secret scalars.
#include "crypto/secp256k1/recode.h"

#include <array>
#include <bit>

#include "util/secret.h"

namespace crypto::secp256k1::detail {

namespace {

int bit_length(const Limbs& v) {
  for (int i = 3; i >= 0; --i)
    if (v[static_cast<std::size_t>(i)] != 0)
      return 64 * i + 64 - __builtin_clzll(v[static_cast<std::size_t>(i)]);
  return 0;
}

// The first position from `pos` on where v's bit differs from `bit` (v has
// five limbs, the last zero, so positions up to 319 may be asked for).
int next_differing_bit(const std::uint64_t* v, int pos, int bit) {
  const std::uint64_t flip = bit != 0 ? ~std::uint64_t{0} : 0;
  int limb = pos >> 6;
  std::uint64_t word = (v[limb] ^ flip) >> (pos & 63);
  if (word != 0) return pos + __builtin_ctzll(word);
  for (++limb; limb < 5; ++limb) {
    word = v[limb] ^ flip;
    if (word != 0) return 64 * limb + __builtin_ctzll(word);
  }
  return 320;
}

std::uint64_t bits_at(const std::uint64_t* v, int pos, int count) {
  const int limb = pos >> 6, shift = pos & 63;
  std::uint64_t w = v[limb] >> shift;
  if (shift != 0 && limb + 1 < 5) w |= v[limb + 1] << (64 - shift);
  return w & ((std::uint64_t{1} << count) - 1);
}

// A value below 2^64 (every chunk of the batch products): one pass per
// non-zero digit and no branch on the bits. The width-w NAF is unique, so
// this gives the digits of the general loop below.
void naf64_vartime(Naf& out, std::uint64_t x, int w) {
  const std::uint64_t mask = (std::uint64_t{1} << w) - 1;
  int pos = 0, count = 0;
  while (x != 0) {
    // The zeros up to the next odd bit, then the digit: x mod 2^w, centred.
    const int skip = std::countr_zero(x);
    x >>= skip;
    pos += skip;
    // Negative where the window's top bit is set (arithmetic, not a branch:
    // that bit is a coin toss).
    const std::uint64_t negative = (x >> (w - 1)) & 1;
    const auto digit = static_cast<std::int64_t>(x & mask) -
                       static_cast<std::int64_t>(negative << w);
    out.position[count] = static_cast<std::int16_t>(pos);
    out.digit[count] = static_cast<std::int16_t>(digit);
    ++count;
    // (x - digit) / 2^w: the low w bits of x are those of the digit, and a
    // negative digit carries one.
    x = (x >> w) + negative;
    pos += w;
  }
  out.count = count;
  out.length = count == 0 ? 0 : out.position[count - 1] + 1;
}

}  // namespace

void naf_vartime(Naf& out, const Limbs& limbs, int w) {
  if ((limbs[1] | limbs[2] | limbs[3]) == 0) {
    naf64_vartime(out, limbs[0], w);
    return;
  }
  const std::uint64_t v[5] = {limbs[0], limbs[1], limbs[2], limbs[3], 0};
  const int bits = bit_length(limbs);
  out.count = 0;
  out.length = 0;
  int carry = 0;
  for (int bit = 0;;) {
    // Runs of bits equal to the carry give zero digits.
    bit = next_differing_bit(v, bit, carry);
    if (bit > bits) break;
    int word = static_cast<int>(bits_at(v, bit, w)) + carry;
    carry = (word >> (w - 1)) & 1;
    word -= carry << w;
    out.position[out.count] = static_cast<std::int16_t>(bit);
    out.digit[out.count] = static_cast<std::int16_t>(word);
    ++out.count;
    out.length = bit + 1;
    bit += w;
  }
}

void radix16(Radix16& out, const Scalar& k) {
  util::Secret<std::array<std::uint8_t, 32>> secret_be(k.to_bytes());
  auto& be = *secret_be;
  out.negated = be[0] >> 7;
  const Scalar chosen =
      Scalar::select(k, -k, static_cast<std::uint8_t>(out.negated));
  be = chosen.to_bytes();
  int carry = 0;
  for (std::size_t i = 0; i < kRadix16Digits; ++i) {
    const int nibble = (be[31 - i / 2] >> (4 * (i % 2))) & 15;
    const int v = nibble + carry;
    if (i + 1 == kRadix16Digits) {
      out.digits[i] = static_cast<std::int8_t>(v);
      break;
    }
    carry = (v + 8) >> 4;
    out.digits[i] = static_cast<std::int8_t>(v - (carry << 4));
  }
}

}  // namespace crypto::secp256k1::detail
