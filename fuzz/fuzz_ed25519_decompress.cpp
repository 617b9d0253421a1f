// SPDX-License-Identifier: MIT
// Point::decompress_vartime against a slow reference written from the
// definition of the wire format's point decoding, with its own tiny
// big-integer arithmetic mod p = 2^255 - 19 (32-bit words, schoolbook
// products, reduction by folding 2^256 = 38 mod p, inverses and square roots
// by exponentiation). Both must accept the same 32-byte strings, and every
// accepted one must re-compress to the reference's canonical bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "check.h"
#include "crypto/ed25519/point.h"

namespace {

// An integer below 2^256 as eight 32-bit words, least significant first.
using U256 = std::array<std::uint32_t, 8>;

constexpr U256 kP = {0xFFFFFFED, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                     0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x7FFFFFFF};

U256 small(std::uint32_t v) { return U256{v, 0, 0, 0, 0, 0, 0, 0}; }

bool is_zero(const U256& a) {
  for (std::uint32_t w : a)
    if (w != 0) return false;
  return true;
}

bool greater_or_equal(const U256& a, const U256& b) {
  for (std::size_t i = 8; i-- > 0;)
    if (a[i] != b[i]) return a[i] > b[i];
  return true;
}

// a - b for a >= b.
U256 sub_raw(const U256& a, const U256& b) {
  U256 r{};
  std::int64_t borrow = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    std::int64_t d = std::int64_t{a[i]} - std::int64_t{b[i]} - borrow;
    borrow = d < 0 ? 1 : 0;
    r[i] = static_cast<std::uint32_t>(d + (borrow << 32));
  }
  return r;
}

bool bit(const U256& a, std::size_t i) { return (a[i / 32] >> (i % 32)) & 1u; }

U256 shift_right(const U256& a, unsigned k) {
  U256 r{};
  for (std::size_t i = 0; i < 256; ++i)
    if (i + k < 256 && bit(a, i + k)) r[i / 32] |= 1u << (i % 32);
  return r;
}

// a + b for a sum below 2^256.
U256 add_raw(const U256& a, const U256& b) {
  U256 r{};
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const std::uint64_t s = std::uint64_t{a[i]} + b[i] + carry;
    r[i] = static_cast<std::uint32_t>(s);
    carry = s >> 32;
  }
  return r;
}

// The arithmetic of integers mod p; every input and result is below p.
U256 add(const U256& a, const U256& b) {
  // a + b < 2p < 2^256, so one subtraction brings it below p.
  const U256 r = add_raw(a, b);
  return greater_or_equal(r, kP) ? sub_raw(r, kP) : r;
}

U256 neg(const U256& a) { return is_zero(a) ? a : sub_raw(kP, a); }
U256 sub(const U256& a, const U256& b) { return add(a, neg(b)); }

U256 mul(const U256& a, const U256& b) {
  std::array<std::uint32_t, 16> t{};
  for (std::size_t i = 0; i < 8; ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < 8; ++j) {
      const std::uint64_t cur = t[i + j] + std::uint64_t{a[i]} * b[j] + carry;
      t[i + j] = static_cast<std::uint32_t>(cur);
      carry = cur >> 32;
    }
    t[i + 8] = static_cast<std::uint32_t>(carry);
  }
  // hi·2^256 + lo = 38·hi + lo (mod p), since 2^256 = 2·(p + 19). Each fold
  // shrinks the high half until it is gone.
  for (;;) {
    bool high = false;
    for (std::size_t i = 8; i < 16; ++i) high = high || t[i] != 0;
    if (!high) break;
    std::array<std::uint32_t, 16> f{};
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < 8; ++i) {
      const std::uint64_t cur = std::uint64_t{t[i]} + 38ull * t[i + 8] + carry;
      f[i] = static_cast<std::uint32_t>(cur);
      carry = cur >> 32;
    }
    f[8] = static_cast<std::uint32_t>(carry);
    t = f;
  }
  U256 r{};
  for (std::size_t i = 0; i < 8; ++i) r[i] = t[i];
  while (greater_or_equal(r, kP)) r = sub_raw(r, kP);
  return r;
}

U256 pow(const U256& base, const U256& e) {
  U256 r = small(1);
  for (std::size_t i = 256; i-- > 0;) {
    r = mul(r, r);
    if (bit(e, i)) r = mul(r, base);
  }
  return r;
}

struct Constants {
  U256 d;         // -121665/121666
  U256 sqrt_m1;   // 2^((p-1)/4), a square root of -1
  U256 inv_exp;   // p - 2
  U256 sqrt_exp;  // (p + 3)/8
};

const Constants& constants() {
  static const Constants c = [] {
    Constants k{};
    k.inv_exp = sub_raw(kP, small(2));
    // p = 5 (mod 8): p + 3 and p - 1 are multiples of 8 and 4.
    const U256 p_plus_3 = add_raw(kP, small(3));
    fuzz::check((p_plus_3[0] & 7) == 0, "reference: 8 does not divide p + 3");
    k.sqrt_exp = shift_right(p_plus_3, 3);
    k.d = neg(mul(small(121665), pow(small(121666), k.inv_exp)));
    k.sqrt_m1 = pow(small(2), shift_right(sub_raw(kP, small(1)), 2));
    // The reference checks its own arithmetic once before it judges anyone.
    fuzz::check(mul(k.sqrt_m1, k.sqrt_m1) == neg(small(1)),
                "reference: sqrt(-1) squared is not -1");
    fuzz::check(mul(k.d, small(121666)) == neg(small(121665)),
                "reference: d is not -121665/121666");
    return k;
  }();
  return c;
}

// The canonical encoding of the decoded point, or nullopt if the bytes do not
// decode.
std::optional<std::array<std::uint8_t, 32>> reference_decode(
    std::span<const std::uint8_t, 32> bytes) {
  const Constants& k = constants();
  U256 y{};
  for (std::size_t i = 0; i < 32; ++i)
    y[i / 4] |= std::uint32_t{bytes[i]} << (8 * (i % 4));
  const bool sign = (y[7] >> 31) != 0;
  y[7] &= 0x7FFFFFFF;
  if (greater_or_equal(y, kP)) y = sub_raw(y, kP);

  const U256 y2 = mul(y, y);
  const U256 u = sub(y2, small(1));
  const U256 v = add(mul(k.d, y2), small(1));
  // d·y^2 + 1 = 0 would need y^2 = -1/d, which is not a square.
  fuzz::check(!is_zero(v), "reference: d·y^2 + 1 = 0");
  const U256 x2 = mul(u, pow(v, k.inv_exp));

  U256 x = pow(x2, k.sqrt_exp);
  if (mul(x, x) != x2) {
    x = mul(x, k.sqrt_m1);
    if (mul(x, x) != x2) return std::nullopt;
  }
  if (bit(x, 0)) x = neg(x);  // the even root
  if (sign) x = neg(x);       // neg(0) = 0: the bit is ignored for x = 0

  std::array<std::uint8_t, 32> out{};
  for (std::size_t i = 0; i < 32; ++i)
    out[i] = static_cast<std::uint8_t>(y[i / 4] >> (8 * (i % 4)));
  out[31] = static_cast<std::uint8_t>(out[31] | (bit(x, 0) ? 0x80 : 0));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 32) return 0;
  const std::span<const std::uint8_t, 32> bytes(data, 32);
  const auto expected = reference_decode(bytes);
  const auto point = crypto::ed25519::Point::decompress_vartime(bytes);
  fuzz::check(point.has_value() == expected.has_value(),
              "accept/reject differs from the reference");
  if (point)
    fuzz::check(point->compress() == *expected,
                "re-compressed bytes differ from the reference");
  return 0;
}
