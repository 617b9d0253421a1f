// SPDX-License-Identifier: MIT
#include "crypto/secp256k1/vector/field.h"

namespace crypto::secp256k1::vector {

// Here and in the functions below, count is in groups of eight lanes, not elements. Each group is
// loaded before its result is stored, so r may be the same array as a or b.
QUORV_LANES_TARGET void mul_many(FeLanes* r, const FeLanes* a, const FeLanes* b,
                                 std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    fe8_store(r[i], fe8_mul(fe8_load(a[i]), fe8_load(b[i])));
}

QUORV_LANES_TARGET void sqr_many(FeLanes* r, const FeLanes* a,
                                 std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    fe8_store(r[i], fe8_sqr(fe8_load(a[i])));
}

QUORV_LANES_TARGET void sub_many(FeLanes* r, const FeLanes* a, const FeLanes* b,
                                 std::size_t count) {
  // The carry brings the difference's limbs back into range before it is stored, as end_row does
  // before it multiplies a difference.
  for (std::size_t i = 0; i < count; ++i)
    fe8_store(r[i], fe8_carry(fe8_sub(fe8_load(a[i]), fe8_load(b[i]))));
}

namespace {

// Up to kBatch groups advance together through one exponentiation: a
// squaring's latency is several times its throughput.
constexpr std::size_t kBatch = 4;

struct Batch {
  Fe8 v[kBatch];
};

QUORV_LANES_INLINE Batch mul(const Batch& a, const Batch& b, std::size_t m) {
  Batch r;
  // Entries from m on stay unset, so every step of a batch must use the same m.
  for (std::size_t i = 0; i < m; ++i) r.v[i] = fe8_mul(a.v[i], b.v[i]);
  return r;
}

// a^(2^k)·b.
QUORV_LANES_TARGET Batch sqr_n_mul(Batch a, int k, const Batch& b,
                                   std::size_t m) {
  // a is a copy, so squaring it in place leaves the caller's power intact for later steps.
  for (int j = 0; j < k; ++j)
    for (std::size_t i = 0; i < m; ++i) a.v[i] = fe8_sqr(a.v[i]);
  return mul(a, b, m);
}

}  // namespace

// Raises each lane to (p + 1) / 4. That is a root only if the lane holds a square, so the caller
// must check it, as parse_compressed does.
QUORV_LANES_TARGET void sqrt_many(FeLanes* r, const FeLanes* a,
                                  std::size_t count) {
  for (std::size_t at = 0; at < count; at += kBatch) {
    // For count = 10 the batches hold 4, 4 and 2 groups.
    const std::size_t m = count - at < kBatch ? count - at : kBatch;
    Batch x;
    for (std::size_t i = 0; i < m; ++i) x.v[i] = fe8_load(a[at + i]);
    // The addition chain of fe_sqrt: runs of ones of lengths 223, 22, 2.
    const Batch x2 = sqr_n_mul(x, 1, x, m);
    // xN is a^(2^N - 1), N one bits: x3 has exponent 3·2 + 1 = 7, x6 has 7·8 + 7 = 63.
    const Batch x3 = sqr_n_mul(x2, 1, x, m);
    const Batch x6 = sqr_n_mul(x3, 3, x3, m);
    const Batch x9 = sqr_n_mul(x6, 3, x3, m);
    const Batch x11 = sqr_n_mul(x9, 2, x2, m);
    const Batch x22 = sqr_n_mul(x11, 11, x11, m);
    const Batch x44 = sqr_n_mul(x22, 22, x22, m);
    const Batch x88 = sqr_n_mul(x44, 44, x44, m);
    const Batch x176 = sqr_n_mul(x88, 88, x88, m);
    const Batch x220 = sqr_n_mul(x176, 44, x44, m);
    const Batch x223 = sqr_n_mul(x220, 3, x3, m);
    // Shifting by 23 for 22 ones leaves one zero bit between the runs.
    Batch t = sqr_n_mul(x223, 23, x22, m);
    // Four zero bits, then two ones.
    t = sqr_n_mul(t, 6, x2, m);
    // The exponent's two trailing zero bits, which complete its 223 + 23 + 6 + 2 = 254 bits.
    for (int j = 0; j < 2; ++j)
      for (std::size_t i = 0; i < m; ++i) t.v[i] = fe8_sqr(t.v[i]);
    for (std::size_t i = 0; i < m; ++i) fe8_store(r[at + i], t.v[i]);
  }
}

QUORV_LANES_TARGET void normalize_many(FeLanes* r, const FeLanes* a,
                                       std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    fe8_store(r[i], fe8_normalize(fe8_load(a[i])));
}

QUORV_LANES_TARGET void is_zero_many(std::uint8_t* r, const FeLanes* a,
                                     std::size_t count) {
  // One result byte covers a whole group, so r needs count bytes.
  for (std::size_t i = 0; i < count; ++i) r[i] = fe8_is_zero(fe8_load(a[i]));
}

}  // namespace crypto::secp256k1::vector
