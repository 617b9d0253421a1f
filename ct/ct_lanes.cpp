// SPDX-License-Identifier: MIT
// The harness's cases for the kernels of the vector lanes (AVX-512 IFMA)
// that are meant to be constant-time, on secret inputs: valgrind cannot run
// them, so they run under the MemorySanitizer build (ct-msan) only, on a
// processor with IFMA. Each lane holds a different secret element; the
// results are revealed and compared lane by lane with the portable field.
//
// To add a kernel: compute it here from the secret lanes and compare its
// revealed result with the portable formula, as the others do.
#include <array>
#include <cstdint>
#include <cstdio>

#include "crypto/ed25519/field.h"
#include "crypto/ed25519/vector/field.h"
#include "crypto/secp256k1/field.h"
#include "crypto/secp256k1/vector/field.h"
#include "harness.h"

namespace ct {

namespace {

namespace ev = crypto::ed25519::vector;

using EdLimbs = std::array<std::uint64_t, 5>;
using EdLanes = std::array<EdLimbs, 8>;

// The table of the scan case: 16 entries, entry j holding j + 1 + 2^40·l in
// lane l (public).
constexpr std::size_t kScanEntries = 16;

QUORV_LANES_TARGET ev::Fe8 ed_load(const EdLanes& rows) {
  const std::uint64_t* r[8];
  for (std::size_t l = 0; l < 8; ++l) r[l] = rows[l].data();
  ev::Fe8 v;
  ev::load_rows<5>(r, v.n);
  return v;
}

QUORV_LANES_TARGET EdLanes ed_store(const ev::Fe8& v) {
  EdLanes out;
  std::uint64_t* r[8];
  for (std::size_t l = 0; l < 8; ++l) r[l] = out[l].data();
  ev::store_rows<5>(v.n, r);
  return reveal(out);
}

crypto::ed25519::Fe ed_fe(const EdLimbs& l) {
  return crypto::ed25519::Fe::from_limbs(l[0], l[1], l[2], l[3], l[4]);
}

// Entry j of the scan table in every lane, as a lane vector.
QUORV_LANES_TARGET ev::Fe8 scan_entry(std::size_t j) {
  EdLanes rows{};
  for (std::size_t l = 0; l < 8; ++l) rows[l][0] = j + 1 + (l << 40);
  return ed_load(rows);
}

}  // namespace

QUORV_LANES_TARGET bool ed25519_lane_kernels() {
  using crypto::ed25519::Fe;
  bool ok = true;
  EdLanes a_rows, b_rows;
  std::array<Fe, 8> a, b;
  for (std::size_t l = 0; l < 8; ++l) {
    a[l] = Fe::from_bytes(random_bytes<32>());
    b[l] = Fe::from_bytes(random_bytes<32>());
    a_rows[l] = a[l].limbs();
    b_rows[l] = b[l].limbs();
  }
  b_rows[3] = a_rows[3];  // lane 3 of a and b equal
  b[3] = a[3];
  const ev::Fe8 va = ed_load(secret(a_rows)), vb = ed_load(secret(b_rows));

  const EdLanes mul = ed_store(ev::fe8_mul(va, vb)),
                sqr = ed_store(ev::fe8_sqr(va)),
                add = ed_store(ev::fe8_carry(ev::fe8_add(va, vb))),
                sub = ed_store(ev::fe8_carry(ev::fe8_sub(va, vb))),
                neg = ed_store(ev::fe8_neg(va)),
                pow = ed_store(ev::fe8_sqr_n(va, 3)),
                frozen = ed_store(ev::fe8_normalize(
                    ev::fe8_carry(ev::fe8_add(ev::fe8_add(va, vb), va))));
  // Masks from secret lanes, used only to blend, then revealed.
  const __mmask8 eq = ev::fe8_equal(va, vb), negative = ev::fe8_is_negative(va);
  const EdLanes sel = ed_store(ev::fe8_select(negative, va, vb));

  // A compare-and-blend scan: every lane takes entry d_l of the table for its
  // secret digit, reading all entries.
  std::array<std::uint64_t, 8> digits;
  const auto digit_bytes = random_bytes<8>();
  for (std::size_t l = 0; l < 8; ++l) digits[l] = digit_bytes[l] % kScanEntries;
  const auto secret_digits = secret(digits);
  const ev::u64x8 vd = _mm512_loadu_si512(secret_digits.data());
  ev::Fe8 acc = ev::fe8_splat(Fe::zero());
  for (std::size_t j = 0; j < kScanEntries; ++j) {
    const __mmask8 hit = _mm512_cmpeq_epi64_mask(vd, ev::splat(j));
    acc = ev::fe8_select(hit, acc, scan_entry(j));
  }
  const EdLanes scanned = ed_store(acc);

  const auto eq_mask = reveal(eq), negative_mask = reveal(negative);
  ok &= expect(eq_mask == 0x08, "Ed25519 lanes: equal");
  for (std::size_t l = 0; l < 8; ++l) {
    const auto same = [](const Fe& x, const Fe& y) {
      return x.to_bytes() == y.to_bytes();
    };
    ok &= expect(same(ed_fe(mul[l]), a[l] * b[l]), "Ed25519 lanes: mul");
    ok &= expect(same(ed_fe(sqr[l]), square(a[l])), "Ed25519 lanes: square");
    ok &= expect(same(ed_fe(add[l]), (a[l] + b[l]).carry()),
                 "Ed25519 lanes: add");
    ok &= expect(same(ed_fe(sub[l]), a[l] - b[l]), "Ed25519 lanes: sub");
    ok &= expect(same(ed_fe(neg[l]), -a[l]), "Ed25519 lanes: neg");
    ok &= expect(same(ed_fe(pow[l]), pow2k(a[l], 3)), "Ed25519 lanes: pow2k");
    const Fe sum3 = ((a[l] + b[l]).carry() + a[l]).carry();
    ok &= expect(frozen[l] == Fe::from_bytes(sum3.to_bytes()).limbs(),
                 "Ed25519 lanes: freeze (canonical limbs)");
    ok &= expect(((negative_mask >> l) & 1) == a[l].is_negative(),
                 "Ed25519 lanes: is_negative");
    ok &= expect(same(ed_fe(sel[l]), ((negative_mask >> l) & 1) ? b[l] : a[l]),
                 "Ed25519 lanes: select");
    ok &=
        expect(scanned[l][0] == digits[l] + 1 + (l << 40) && scanned[l][1] == 0,
               "Ed25519 lanes: table scan");
  }
  if (ok)
    std::printf(
        "ct_generate: Ed25519 lanes: mul, square, add, sub, neg, pow2k, "
        "freeze, equal, is_negative, select, table scan\n");
  return ok;
}

namespace {

namespace sd = crypto::secp256k1::detail;
namespace sl = crypto::secp256k1::vector;

// A random element, normalised (below p).
sd::Fe secp_random() {
  const auto b = random_bytes<32>();
  sd::Fe r;
  sd::fe_set_b32(r, b.data());
  sd::fe_normalize(r);
  return r;
}

bool secp_same(sd::Fe x, sd::Fe y) {
  sd::fe_normalize(x);
  sd::fe_normalize(y);
  return sd::fe_equal(x, y) == 1;
}

}  // namespace

QUORV_LANES_TARGET bool secp256k1_lane_kernels() {
  bool ok = true;
  std::array<sd::Fe, 8> a, b;
  alignas(64) sl::FeLanes la, lb;
  for (std::size_t l = 0; l < 8; ++l) {
    a[l] = secp_random();
    b[l] = secp_random();
  }
  b[5] = a[5];  // lane 5 of a - b is zero
  for (std::size_t l = 0; l < 8; ++l) {
    sl::fe_to_lane(la, l, a[l]);
    sl::fe_to_lane(lb, l, b[l]);
  }
  const sl::FeLanes sa = secret(la), sb = secret(lb);

  // The compiled kernels.
  alignas(64) sl::FeLanes mul, sqr, sub, norm, root;
  std::uint8_t zero_lanes = 0;
  sl::mul_many(&mul, &sa, &sb, 1);
  sl::sqr_many(&sqr, &sa, 1);
  sl::sub_many(&sub, &sa, &sb, 1);
  sl::normalize_many(&norm, &sub, 1);
  sl::is_zero_many(&zero_lanes, &sub, 1);
  alignas(64) sl::FeLanes squares;
  sl::sqr_many(&squares, &sa, 1);
  sl::sqrt_many(&root, &squares, 1);

  // The inline kernels.
  const sl::Fe8 va = sl::fe8_load(sa), vb = sl::fe8_load(sb);
  const sl::Fe8 sum = sl::fe8_carry(sl::fe8_add(va, vb));
  const sl::Fe8 neg = sl::fe8_neg(va);
  const sl::Fe8 prod = sl::fe8_mul(sl::fe8_sqr(va), vb);
  const __mmask8 zero_mask =
      sl::fe8_is_zero(sl::fe8_carry(sl::fe8_sub(va, vb)));
  const sl::Fe8 sel = sl::fe8_select(
      _mm512_test_epi64_mask(sl::fe8_normalize(va).n[0], sl::splat(1)), va, vb);
  __m512i words[4];
  sl::fe8_to_words(sl::fe8_normalize(sel), words);
  const sl::Fe8 round_trip = sl::fe8_from_words(words);
  alignas(64) sl::FeLanes out_sum, out_neg, out_prod, out_sel;
  sl::fe8_store(out_sum, sum);
  sl::fe8_store(out_neg, neg);
  sl::fe8_store(out_prod, prod);
  sl::fe8_store(out_sel, round_trip);

  ok &= expect(reveal(zero_lanes) == 0x20 && reveal(zero_mask) == 0x20,
               "secp256k1 lanes: is_zero");
  const auto r_mul = reveal(mul), r_sqr = reveal(sqr), r_sub = reveal(sub),
             r_norm = reveal(norm), r_root = reveal(root),
             r_sum = reveal(out_sum), r_neg = reveal(out_neg),
             r_prod = reveal(out_prod), r_sel = reveal(out_sel);
  for (std::size_t l = 0; l < 8; ++l) {
    sd::Fe want;
    sd::fe_mul(want, a[l], b[l]);
    ok &= expect(secp_same(sl::fe_from_lane(r_mul, l), want),
                 "secp256k1 lanes: mul_many");
    sd::Fe sq;
    sd::fe_sqr(sq, a[l]);
    ok &= expect(secp_same(sl::fe_from_lane(r_sqr, l), sq),
                 "secp256k1 lanes: sqr_many");
    sd::Fe minus_b, diff = a[l];
    sd::fe_negate(minus_b, b[l], 1);
    sd::fe_add(diff, minus_b);
    ok &= expect(secp_same(sl::fe_from_lane(r_sub, l), diff),
                 "secp256k1 lanes: sub_many");
    sd::Fe normal = diff;
    sd::fe_normalize(normal);
    ok &= expect(sd::fe_equal(sl::fe_from_lane(r_norm, l), normal) == 1,
                 "secp256k1 lanes: normalize_many");
    sd::Fe root_sq;
    sd::fe_sqr(root_sq, sl::fe_from_lane(r_root, l));
    ok &= expect(secp_same(root_sq, sq), "secp256k1 lanes: sqrt_many");
    sd::Fe s = a[l];
    sd::fe_add(s, b[l]);
    ok &= expect(secp_same(sl::fe_from_lane(r_sum, l), s),
                 "secp256k1 lanes: add");
    sd::Fe n;
    sd::fe_negate(n, a[l], 1);
    ok &= expect(secp_same(sl::fe_from_lane(r_neg, l), n),
                 "secp256k1 lanes: neg");
    sd::Fe p;
    sd::fe_mul(p, sq, b[l]);
    ok &= expect(secp_same(sl::fe_from_lane(r_prod, l), p),
                 "secp256k1 lanes: mul of sqr");
    ok &= expect(secp_same(sl::fe_from_lane(r_sel, l),
                           sd::fe_is_odd(a[l]) ? b[l] : a[l]),
                 "secp256k1 lanes: select and the word forms");
  }
  if (ok)
    std::printf(
        "ct_generate: secp256k1 lanes: mul_many, sqr_many, sub_many, "
        "normalize_many, sqrt_many, is_zero_many, add, neg, mul, sqr, "
        "select, is_zero, words\n");
  return ok;
}

}  // namespace ct
