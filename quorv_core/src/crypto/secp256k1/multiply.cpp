#include "crypto/secp256k1/multiply.h"

#include <sodium/utils.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "crypto/hash/sha256.h"
#include "crypto/secp256k1/context.h"
#include "crypto/secp256k1/group.h"
#include "diagnostics/fatal.h"
#include "util/ct.h"
#include "util/ct_check.h"

namespace crypto::secp256k1 {

using detail::context;
using detail::PointAccess;

namespace detail {

// A normalised affine point in four 64-bit limbs per coordinate: the compact
// form of every table (the constant-time one is scanned in full for every
// digit; the others are read at random, so their size is cache traffic).
struct GeStorage {
  std::uint64_t x[4];
  std::uint64_t y[4];
};

// Row i, column j: (j + 1)·16^i·P.
struct CtTable {
  static constexpr std::size_t kRows = 64;
  static constexpr std::size_t kColumns = 8;
  std::vector<GeStorage> entries;
};

// Sub-base k (P·2^(64k)), odd multiple j: (2j + 1)·2^(64k)·P.
struct VartimeTable {
  static constexpr int kWindow = 9;
  static constexpr std::size_t kCount = std::size_t{1} << (kWindow - 2);
  std::vector<GeStorage> odd;
};

// Point i: odd multiples of P_i, then of 2^64·P_i. The multiples of λP_i
// and λ·2^64·P_i are these with x times β, formed when used: a batch of 252
// points then keeps its tables in 258 KB, well inside a core's L2 cache.
struct PointTables {
  static constexpr int kWindow = 5;
  static constexpr std::size_t kCount = std::size_t{1} << (kWindow - 2);
  static constexpr std::size_t kPerPoint = 2 * kCount;
  std::vector<GeStorage> odd;
};

}  // namespace detail

struct FixedBaseAccess {
  static const detail::CtTable& table(const FixedBase& b) { return *b.table_; }
  static const detail::VartimeTable& table(const FixedBaseVartime& b) {
    return *b.table_;
  }
  static const detail::PointTables& tables(const PointTablesVartime& p) {
    return *p.tables_;
  }
};

namespace {

using namespace detail;

// --- Conversions to and from libsecp256k1's public keys -------------------

void fe_to_storage(std::uint64_t* w, const Fe& a) {
  w[0] = a.n[0] | (a.n[1] << 52);
  w[1] = (a.n[1] >> 12) | (a.n[2] << 40);
  w[2] = (a.n[2] >> 24) | (a.n[3] << 28);
  w[3] = (a.n[3] >> 36) | (a.n[4] << 16);
}

Fe fe_from_storage(const std::uint64_t* w) {
  Fe r;
  r.n[0] = w[0] & kFeMask52;
  r.n[1] = (w[0] >> 52) | ((w[1] << 12) & kFeMask52);
  r.n[2] = (w[1] >> 40) | ((w[2] << 24) & kFeMask52);
  r.n[3] = (w[2] >> 28) | ((w[3] << 36) & kFeMask52);
  r.n[4] = w[3] >> 16;
  fe_set_magnitude(r, 1, true);
  return r;
}

// --- Scalars as integers ----------------------------------------------------

using Limbs = std::array<std::uint64_t, 4>;  // least significant first

Scalar scalar_from_hex(const char* hex) {
  std::array<std::uint8_t, 32> be{};
  for (std::size_t i = 0; i < 32; ++i) {
    auto nibble = [](char c) {
      return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    };
    be[i] = static_cast<std::uint8_t>((nibble(hex[2 * i]) << 4) |
                                      nibble(hex[2 * i + 1]));
  }
  return *Scalar::from_bytes_checked(be);
}

// round(a·b / 2^384) for 256-bit a and b: the top 128 bits of the product
// plus its bit 383.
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

// A signed integer given by its magnitude, for the split scalars.
struct Signed {
  Limbs magnitude;
  bool negative;
};

// The magnitude of s read as a signed residue: s itself if it is below
// 2^255, else n - s with the sign set.
Signed signed_of(const Scalar& s) {
  const Limbs l = s.limbs();
  if ((l[3] >> 63) == 0) return {l, false};
  return {(-s).limbs(), true};
}

// k = k1 + k2·λ (mod n) with |k1|, |k2| about 2^128 at most: the lattice
// reduction of libsecp256k1's endomorphism split (Gallant, Lambert and
// Vanstone; constants from the short basis of the lattice of (a, b) with
// a + bλ = 0 mod n). Variable-time (public scalars only).
void split_lambda_var(const Scalar& k, Signed& k1, Signed& k2) {
  static const Limbs g1 =
      scalar_from_hex(
          "3086d221a7d46bcde86c90e49284eb153daa8a1471e8ca7fe893209a45dbb031")
          .limbs();
  static const Limbs g2 =
      scalar_from_hex(
          "e4437ed6010e88286f547fa90abfe4c4221208ac9df506c61571b4ae8ac47f71")
          .limbs();
  static const Scalar minus_b1 = scalar_from_hex(
      "00000000000000000000000000000000e4437ed6010e88286f547fa90abfe4c3");
  static const Scalar minus_b2 = scalar_from_hex(
      "fffffffffffffffffffffffffffffffe8a280ac50774346dd765cda83db1562c");
  static const Scalar minus_lambda = scalar_from_hex(
      "ac9c52b33fa3cf1f5ad9e3fd77ed9ba4a880b9fc8ec739c2e0cfc810b51283cf");
  const Limbs kl = k.limbs();
  const Scalar c1 = Scalar::from_limbs_reduced(mul_shift_384(kl, g1));
  const Scalar c2 = Scalar::from_limbs_reduced(mul_shift_384(kl, g2));
  const Scalar r2 = c1 * minus_b1 + c2 * minus_b2;
  const Scalar r1 = r2 * minus_lambda + k;
  k1 = signed_of(r1);
  k2 = signed_of(r2);
}

// --- Width-w non-adjacent forms ---------------------------------------------

// At most one digit per w bits of a 256-bit value, and the final carry.
constexpr int kMaxNonzero = 64;

// The non-zero digits of a NAF, lowest first.
struct Naf {
  std::int16_t position[kMaxNonzero];
  std::int16_t digit[kMaxNonzero];
  int count;
  int length;  // the highest position plus one
};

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

// The width-w NAF of the integer in `limbs`: digits zero or odd in
// (-2^(w-1), 2^(w-1)), at least w - 1 zeros after each non-zero one.
// Variable-time.
void naf_var(Naf& out, const Limbs& limbs, int w) {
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

// --- Variable-time affine lanes ---------------------------------------------
//
// Many independent accumulators in affine form, each taking one operation
// (a doubling or the addition of a point) per round; one field inversion
// serves the whole round. An affine operation costs about six
// multiplications and the lanes do not wait on each other, where a Jacobian
// doubling or addition runs seven to eleven multiplications in one
// dependency chain.

enum : std::uint8_t { kOpNone, kOpDouble, kOpAdd };

struct RoundScratch {
  std::vector<Fe> den, prefix;
  std::vector<std::uint8_t> kind;
  void resize(std::size_t n) {
    den.resize(n);
    prefix.resize(n);
    kind.resize(n);
  }
};

// The constant-time batch inversion multiplies its denominators along four
// interleaved chains (lane k on chain k mod 4), so that independent products
// overlap; this replaces each chain's product by its inverse with one
// inversion.
constexpr std::size_t kChains = 4;

void invert_chains(Fe (&c)[kChains], void (*invert)(Fe&, const Fe&)) {
  Fe p01, p23, all, all_inv, inv01, inv23;
  fe_mul(p01, c[0], c[1]);
  fe_mul(p23, c[2], c[3]);
  fe_mul(all, p01, p23);
  invert(all_inv, all);
  fe_mul(inv01, all_inv, p23);  // 1 / (c0 c1)
  fe_mul(inv23, all_inv, p01);  // 1 / (c2 c3)
  const Fe c0 = c[0], c2 = c[2];
  fe_mul(c[0], inv01, c[1]);
  fe_mul(c[1], inv01, c0);
  fe_mul(c[2], inv23, c[3]);
  fe_mul(c[3], inv23, c2);
}

// acc[k] = 2·acc[k] (op kOpDouble), acc[k] + addend[k] (kOpAdd) or
// unchanged (kOpNone). Accumulators and addends may be infinity; their
// coordinates have magnitude 1 (addend y up to 2); so do the results.
void affine_round_var(Ge* acc, const std::uint8_t* op, const Ge* addend,
                      std::size_t n, RoundScratch& s) {
  s.resize(n);
  Fe chain = fe_from_int(1);
  bool any = false;
  for (std::size_t k = 0; k < n; ++k) {
    std::uint8_t kind = op[k];
    Ge& a = acc[k];
    if (kind == kOpDouble) {
      if (a.infinity) {
        kind = kOpNone;
      } else {
        s.den[k] = a.y;
        fe_mul_int(s.den[k], 2);
      }
    } else if (kind == kOpAdd) {
      const Ge& e = addend[k];
      if (e.infinity) {
        kind = kOpNone;
      } else if (a.infinity) {
        a = e;
        fe_normalize_weak(a.y);
        kind = kOpNone;
      } else {
        fe_negate(s.den[k], a.x, 1);
        fe_add(s.den[k], e.x);
        if (fe_normalizes_to_zero_var(s.den[k])) {
          Fe dy;
          fe_negate(dy, a.y, 1);
          fe_add(dy, e.y);
          if (fe_normalizes_to_zero_var(dy)) {
            kind = kOpDouble;
            s.den[k] = a.y;
            fe_mul_int(s.den[k], 2);
          } else {
            a.infinity = true;
            kind = kOpNone;
          }
        }
      }
    }
    s.kind[k] = kind;
    if (kind != kOpNone) {
      s.prefix[k] = chain;
      fe_mul(chain, chain, s.den[k]);
      any = true;
    }
  }
  if (!any) return;
  Fe inv;
  fe_inv_var(inv, chain);
  for (std::size_t k = n; k-- > 0;) {
    if (s.kind[k] == kOpNone) continue;
    Ge& a = acc[k];
    Fe d_inv, lambda, t, x3, y3;
    fe_mul(d_inv, inv, s.prefix[k]);
    fe_mul(inv, inv, s.den[k]);
    if (s.kind[k] == kOpAdd) {
      const Ge& e = addend[k];
      fe_negate(t, a.y, 1);
      fe_add(t, e.y);
      fe_mul(lambda, t, d_inv);  // (y2 - y1) / (x2 - x1)
      ge_from_slope(x3, y3, lambda, a.x, a.y, e.x);
    } else {
      fe_sqr(t, a.x);
      fe_mul_int(t, 3);
      fe_mul(lambda, t, d_inv);  // 3x² / 2y
      ge_from_slope(x3, y3, lambda, a.x, a.y, a.x);
    }
    a.x = x3;
    a.y = y3;
  }
}

// The operations of one Strauss sum, run as a lane: 0xFFFF doubles; any
// other code adds entry (code >> 1) & 127 of table code >> 8, negated when
// bit 0 is set. Leading doublings of infinity are left out.
constexpr std::uint16_t kDoubleCode = 0xFFFF;
constexpr std::size_t kMaxParts = 12;

// Odd multiples of a base, with x to be multiplied by β when `lambda`.
struct TableRef {
  const GeStorage* entries;
  bool lambda;
};

struct Stream {
  std::vector<std::uint16_t> ops;
  TableRef tables[kMaxParts];
  std::size_t count = 0;
};

struct StraussPart {
  Naf naf;
  TableRef table;
  bool negate;
};

void schedule(Stream& s, const StraussPart* parts, std::size_t count) {
  // The additions of each bit position, in part order.
  constexpr int kPositions = 257 + 8;
  std::uint16_t bucket[kPositions][kMaxParts];
  std::uint8_t fill[kPositions] = {};
  int length = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const Naf& naf = parts[i].naf;
    length = std::max(length, naf.length);
    s.tables[i] = parts[i].table;
    for (int j = 0; j < naf.count; ++j) {
      const int d = naf.digit[j];
      const bool negative = (d < 0) != parts[i].negate;
      const int entry = (std::abs(d) - 1) / 2;
      const auto pos = static_cast<std::size_t>(naf.position[j]);
      bucket[pos][fill[pos]++] = static_cast<std::uint16_t>(
          (i << 8) | static_cast<std::size_t>(entry << 1) |
          (negative ? 1u : 0u));
    }
  }
  s.count = count;
  s.ops.clear();
  s.ops.reserve(static_cast<std::size_t>(length) + 80);
  bool started = false;
  for (int bit = length - 1; bit >= 0; --bit) {
    if (started) s.ops.push_back(kDoubleCode);
    const auto pos = static_cast<std::size_t>(bit);
    for (std::size_t j = 0; j < fill[pos]; ++j) {
      s.ops.push_back(bucket[pos][j]);
      started = true;
    }
  }
}

// Runs every stream to its end from infinity; the results land in acc.
void run_streams(const std::vector<Stream>& streams, std::vector<Ge>& acc) {
  const std::size_t n = streams.size();
  acc.assign(n, Ge{fe_from_int(0), fe_from_int(0), true});
  std::vector<std::size_t> pos(n, 0);
  std::vector<std::uint8_t> op(n);
  std::vector<Ge> addend(n);
  RoundScratch scratch;
  while (true) {
    bool any = false;
    for (std::size_t k = 0; k < n; ++k) {
      const Stream& s = streams[k];
      if (pos[k] == s.ops.size()) {
        op[k] = kOpNone;
        continue;
      }
      any = true;
      const std::uint16_t code = s.ops[pos[k]++];
      if (code == kDoubleCode) {
        op[k] = kOpDouble;
        continue;
      }
      const TableRef& t = s.tables[code >> 8];
      const GeStorage& entry = t.entries[(code >> 1) & 127];
      Ge& e = addend[k];
      e.x = fe_from_storage(entry.x);
      e.y = fe_from_storage(entry.y);
      e.infinity = false;
      if (t.lambda) fe_mul(e.x, e.x, kBeta);
      if (code & 1) fe_negate(e.y, e.y, 1);
      op[k] = kOpAdd;
    }
    if (!any) break;
    // The next round's entries are at random places in the tables: ask for
    // them now, so that they arrive while this round computes.
    for (std::size_t k = 0; k < n; ++k) {
      const Stream& s = streams[k];
      if (pos[k] == s.ops.size()) continue;
      const std::uint16_t code = s.ops[pos[k]];
      if (code != kDoubleCode)
        __builtin_prefetch(&s.tables[code >> 8].entries[(code >> 1) & 127]);
    }
    affine_round_var(acc.data(), op.data(), addend.data(), n, scratch);
  }
}

// Parts for a·(fixed base): one per 64-bit chunk of a.
std::size_t fixed_parts(StraussPart* parts, const VartimeTable& t,
                        const Scalar& a) {
  const Limbs l = a.limbs();
  for (std::size_t k = 0; k < 4; ++k) {
    naf_var(parts[k].naf, Limbs{l[k], 0, 0, 0}, VartimeTable::kWindow);
    parts[k].table = {&t.odd[k * VartimeTable::kCount], false};
    parts[k].negate = false;
  }
  return 4;
}

// Parts for c·P_i: the endomorphism halves, each cut at bit 64.
std::size_t point_parts(StraussPart* parts, const PointTables& t, std::size_t i,
                        const Scalar& c) {
  Signed k1, k2;
  split_lambda_var(c, k1, k2);
  const GeStorage* base = &t.odd[i * PointTables::kPerPoint];
  constexpr std::size_t n = PointTables::kCount;
  const Signed* halves[2] = {&k1, &k2};
  for (std::size_t h = 0; h < 2; ++h) {
    const Limbs& m = halves[h]->magnitude;
    naf_var(parts[2 * h].naf, Limbs{m[0], 0, 0, 0}, PointTables::kWindow);
    parts[2 * h].table = {base, h == 1};
    parts[2 * h].negate = halves[h]->negative;
    // Above bit 64 (normally 64 bits; longer only if the split were loose,
    // which costs doublings, never correctness).
    naf_var(parts[2 * h + 1].naf, Limbs{m[1], m[2], m[3], 0},
            PointTables::kWindow);
    parts[2 * h + 1].table = {base + n, h == 1};
    parts[2 * h + 1].negate = halves[h]->negative;
  }
  return 4;
}

std::optional<Compressed> compress_var(Ge p) {
  if (p.infinity) return std::nullopt;
  fe_normalize_var(p.x);
  fe_normalize_var(p.y);
  Compressed out;
  out[0] = static_cast<std::uint8_t>(0x02 | fe_is_odd(p.y));
  fe_get_b32(out.data() + 1, p.x);
  return out;
}

// (2j + 1)·bases[k] into out[k·count + j], for finite affine bases
// (one-off tables: Jacobian arithmetic and one normalisation).
void odd_multiples_var(const std::vector<Ge>& bases, std::size_t count,
                       Ge* out) {
  const std::size_t m = bases.size();
  std::vector<Gej> jac(m * count);
  std::vector<Fe> scratch(m * count);
  std::vector<Ge> doubled(m);
  for (std::size_t k = 0; k < m; ++k)
    gej_double_var(jac[k], gej_from_ge(bases[k]));
  gej_normalize_all_var(jac.data(), doubled.data(), m, scratch.data());
  for (std::size_t k = 0; k < m; ++k) {
    Gej* row = &jac[k * count];
    row[0] = gej_from_ge(bases[k]);
    for (std::size_t j = 1; j < count; ++j)
      gej_add_ge_var(row[j], row[j - 1], doubled[k]);
  }
  gej_normalize_all_var(jac.data(), out, m * count, scratch.data());
}

// 2^64·p for each finite affine p, normalised together.
std::vector<Ge> shift64_var(const std::vector<Ge>& points) {
  std::vector<Gej> jac(points.size());
  for (std::size_t k = 0; k < points.size(); ++k) {
    jac[k] = gej_from_ge(points[k]);
    for (int d = 0; d < 64; ++d) gej_double_var(jac[k], jac[k]);
  }
  std::vector<Ge> out(points.size());
  std::vector<Fe> scratch(points.size());
  gej_normalize_all_var(jac.data(), out.data(), out.size(), scratch.data());
  return out;
}

void lincomb_impl(const VartimeTable& A, std::span<const Scalar> a,
                  const VartimeTable* B, std::span<const Scalar> b,
                  const PointTables& P, std::size_t p_size,
                  std::span<const Scalar> c,
                  std::span<std::optional<Compressed>> out) {
  const std::size_t n = p_size;
  diagnostics::expect(a.size() == n && c.size() == n && out.size() == n &&
                          (B == nullptr || b.size() == n),
                      "lincomb_batch_vartime: sizes differ");
  std::vector<Stream> streams(n);
  {
    std::vector<StraussPart> parts(kMaxParts);
    for (std::size_t i = 0; i < n; ++i) {
      std::size_t count = fixed_parts(parts.data(), A, a[i]);
      if (B != nullptr) count += fixed_parts(parts.data() + count, *B, b[i]);
      count += point_parts(parts.data() + count, P, i, c[i]);
      schedule(streams[i], parts.data(), count);
    }
  }
  std::vector<Ge> acc;
  run_streams(streams, acc);
  for (std::size_t i = 0; i < n; ++i) out[i] = compress_var(acc[i]);
}

// --- The constant-time multiplier -------------------------------------------

// The 64 signed radix-16 digits of k (in [-8, 8], the last in [0, 8]) and a
// flag telling whether they stand for -k: a k of 2^255 or more is replaced
// by n - k, so that the top digit needs no carry. Constant-time.
struct Radix16 {
  std::int8_t digits[CtTable::kRows];
  std::uint64_t negated;
};

void radix16(Radix16& out, const Scalar& k) {
  std::array<std::uint8_t, 32> be = k.to_bytes();
  out.negated = be[0] >> 7;
  const Scalar chosen =
      Scalar::select(k, -k, static_cast<std::uint8_t>(out.negated));
  be = chosen.to_bytes();
  int carry = 0;
  for (std::size_t i = 0; i < CtTable::kRows; ++i) {
    const int nibble = (be[31 - i / 2] >> (4 * (i % 2))) & 15;
    const int v = nibble + carry;
    if (i + 1 == CtTable::kRows) {
      out.digits[i] = static_cast<std::int8_t>(v);
      break;
    }
    carry = (v + 8) >> 4;
    out.digits[i] = static_cast<std::int8_t>(v - (carry << 4));
  }
  sodium_memzero(be.data(), be.size());
}

// Entry |d| of a table row of 1..8 times a point, for a digit d in [-8, 8],
// into (x, y), negated when the digit's sign and `negated` differ; entry 1
// when d = 0, so that the point is always a valid one. Returns 1 when d != 0.
// Constant-time in d: every entry of the row is read.
std::uint64_t select_signed(const GeStorage* row, int d, std::uint64_t negated,
                            Fe& x, Fe& y) {
  // The sign bit, and |d| without a branch: (d ^ m) - m with m the mask.
  const auto sign = static_cast<std::uint64_t>(static_cast<unsigned>(d) >> 31);
  const int m = -static_cast<int>(sign);
  const auto abs = static_cast<std::uint64_t>((d ^ m) - m);
  const std::uint64_t nonzero = util::ct::is_zero(abs) ^ 1;
  const std::uint64_t index = abs | (nonzero ^ 1);
  GeStorage sel{};
  for (std::size_t j = 0; j < CtTable::kColumns; ++j) {
    const std::uint64_t hit =
        util::ct::mask(util::ct::is_zero(index ^ (j + 1)));
    for (int w = 0; w < 4; ++w) {
      sel.x[w] |= row[j].x[w] & hit;
      sel.y[w] |= row[j].y[w] & hit;
    }
  }
  x = fe_from_storage(sel.x);
  y = fe_from_storage(sel.y);
  Fe ny;
  fe_negate(ny, y, 1);
  fe_cmov(y, ny, sign ^ negated);
  return nonzero;
}

// acc += digits·rows of the table, constant-time in the digits.
void add_digits(Proj& acc, const CtTable& t, const Radix16& r) {
  for (std::size_t i = 0; i < CtTable::kRows; ++i) {
    Fe x, y;
    const std::uint64_t nonzero = select_signed(
        &t.entries[i * CtTable::kColumns], r.digits[i], r.negated, x, y);
    Proj sum;
    proj_add_affine(sum, acc, x, y);
    proj_cmov(acc, sum, nonzero);
  }
}

// Affine forms of the products, with one inversion for the batch. A zero z
// (the identity) is replaced by 1 before the inversion so that the others
// stay right; its flag then clears the output. Constant-time.
void proj_to_products(std::vector<Proj>& pts, std::span<CtProduct> out) {
  const std::size_t n = pts.size();
  std::vector<std::uint64_t> at_infinity(n);
  std::vector<Fe> prefix(n);
  Fe acc = fe_from_int(1);
  const Fe one = fe_from_int(1);
  for (std::size_t i = 0; i < n; ++i) {
    at_infinity[i] = fe_normalizes_to_zero(pts[i].z);
    fe_cmov(pts[i].z, one, at_infinity[i]);
    prefix[i] = acc;
    fe_mul(acc, acc, pts[i].z);
  }
  Fe inv;
  fe_inv(inv, acc);
  for (std::size_t k = n; k-- > 0;) {
    Fe zi;
    fe_mul(zi, inv, prefix[k]);
    fe_mul(inv, inv, pts[k].z);
    Fe x, y;
    fe_mul(x, pts[k].x, zi);
    fe_mul(y, pts[k].y, zi);
    fe_normalize(x);
    fe_normalize(y);
    const Fe zero = fe_from_int(0);
    fe_cmov(x, zero, at_infinity[k]);
    fe_cmov(y, zero, at_infinity[k]);
    fe_get_b32(out[k].x.data(), x);
    fe_get_b32(out[k].y.data(), y);
    out[k].infinity = static_cast<std::uint8_t>(at_infinity[k]);
  }
  sodium_memzero(pts.data(), pts.size() * sizeof(Proj));
  sodium_memzero(prefix.data(), prefix.size() * sizeof(Fe));
}

struct CtJob {
  const CtTable* a_table;
  std::span<const Scalar> a;
  const CtTable* b_table = nullptr;
  std::span<const Scalar> b{};
  std::span<const Point> addend{};
  std::span<const std::uint8_t> add{};
};

// The product of lane i by complete projective additions alone: no
// exceptional case at all, at about twice the cost of the batch path below.
Proj ct_product_complete(const CtJob& job, std::size_t i) {
  Proj acc = proj_identity();
  Radix16 digits;
  radix16(digits, job.a[i]);
  add_digits(acc, *job.a_table, digits);
  if (job.b_table != nullptr) {
    radix16(digits, job.b[i]);
    add_digits(acc, *job.b_table, digits);
  }
  if (!job.addend.empty()) {
    const Ge w = ge_from_point(job.addend[i]);
    Proj sum;
    proj_add_affine(sum, acc, w.x, w.y);
    proj_cmov(acc, sum, job.add[i] & 1u);
  }
  sodium_memzero(&digits, sizeof digits);
  return acc;
}

// V, the starting point of every accumulator of the batch path: the first
// point with x = SHA-256(tag) (then rehashed) and even y. Nobody knows its
// discrete logarithm to any base, which is what keeps the affine additions
// below away from their exceptional cases.
const Ge& offset_point() {
  static const Ge v = [] {
    constexpr char kTag[] = "quorv/secp256k1/batch-offset";
    std::array<std::uint8_t, 32> x = hash::sha256(std::span(
        reinterpret_cast<const std::uint8_t*>(kTag), sizeof kTag - 1));
    while (true) {
      std::array<std::uint8_t, 33> c{};
      c[0] = 0x02;
      std::copy(x.begin(), x.end(), c.begin() + 1);
      if (auto p = Point::parse_compressed(c)) return ge_from_point(*p);
      x = hash::sha256(x);
    }
  }();
  return v;
}

// The lanes of a constant-time batch in affine form: every accumulator
// takes one addition per step, and one field inversion serves all lanes of
// the step (Montgomery's trick). An affine addition fails only when both
// points have the same x; an accumulator is V plus a multiple of the bases
// and an addend is a multiple of a base or a public point, so that needs a
// discrete-logarithm relation between V and the bases. It is still detected
// (without a branch): the lane's denominator is replaced by 1 so that the
// others stay right, and the lane is recomputed by the complete path.
struct CtLanes {
  explicit CtLanes(std::size_t n)
      : ax(n), ay(n), bx(n), by(n), den(n), prefix(n), use(n), failed(n) {}
  ~CtLanes() {
    for (auto* v : {&ax, &ay, &bx, &by, &den, &prefix})
      sodium_memzero(v->data(), v->size() * sizeof(Fe));
    sodium_memzero(use.data(), use.size() * sizeof(std::uint64_t));
  }
  std::vector<Fe> ax, ay;  // accumulators, magnitude 1
  std::vector<Fe> bx, by;  // this step's addends (y of magnitude 2)
  std::vector<Fe> den, prefix;
  std::vector<std::uint64_t> use, failed;

  // acc[k] += b[k] for the lanes with use[k] = 1, the others unchanged.
  // The prefix products run in four interleaved chains, so that the
  // multiplications of neighbouring lanes overlap instead of waiting on each
  // other.
  void add_all() {
    const std::size_t n = ax.size();
    const Fe one = fe_from_int(1);
    Fe acc[kChains] = {one, one, one, one};
    for (std::size_t k = 0; k < n; ++k) {
      fe_negate(den[k], ax[k], 1);
      fe_add(den[k], bx[k]);  // x2 - x1
      const std::uint64_t zero = fe_normalizes_to_zero(den[k]);
      failed[k] |= zero & use[k];
      fe_cmov(den[k], one, zero);
      prefix[k] = acc[k % kChains];
      fe_mul(acc[k % kChains], acc[k % kChains], den[k]);
    }
    invert_chains(acc, fe_inv);  // now 1 / (each chain's product)
    for (std::size_t k = n; k-- > 0;) {
      Fe& chain = acc[k % kChains];
      Fe d_inv, lambda, t, x3, y3;
      fe_mul(d_inv, chain, prefix[k]);
      fe_mul(chain, chain, den[k]);
      fe_negate(t, ay[k], 1);
      fe_add(t, by[k]);  // y2 - y1
      fe_mul(lambda, t, d_inv);
      ge_from_slope(x3, y3, lambda, ax[k], ay[k], bx[k]);
      fe_cmov(ax[k], x3, use[k]);
      fe_cmov(ay[k], y3, use[k]);
    }
  }

  // One row of a table for every lane (select_signed); a lane with a zero
  // digit drops its addition.
  void add_row(const CtTable& t, std::size_t row,
               const std::vector<Radix16>& digits) {
    const GeStorage* entries = &t.entries[row * CtTable::kColumns];
    for (std::size_t k = 0; k < ax.size(); ++k)
      use[k] = select_signed(entries, digits[k].digits[row], digits[k].negated,
                             bx[k], by[k]);
    add_all();
  }
};

void ct_impl(const CtJob& job, std::span<CtProduct> out) {
  const std::size_t n = job.a.size();
  diagnostics::expect(out.size() == n &&
                          (job.b_table == nullptr || job.b.size() == n) &&
                          (job.addend.empty() ||
                           (job.addend.size() == n && job.add.size() == n)),
                      "secp256k1 batch multiplication: sizes differ");
  const Ge& v = offset_point();
  CtLanes lanes(n);
  for (std::size_t k = 0; k < n; ++k) {
    lanes.ax[k] = v.x;
    lanes.ay[k] = v.y;
  }
  std::vector<Radix16> digits(n);
  for (std::size_t k = 0; k < n; ++k) radix16(digits[k], job.a[k]);
  for (std::size_t row = 0; row < CtTable::kRows; ++row)
    lanes.add_row(*job.a_table, row, digits);
  if (job.b_table != nullptr) {
    for (std::size_t k = 0; k < n; ++k) radix16(digits[k], job.b[k]);
    for (std::size_t row = 0; row < CtTable::kRows; ++row)
      lanes.add_row(*job.b_table, row, digits);
  }
  sodium_memzero(digits.data(), digits.size() * sizeof(Radix16));
  if (!job.addend.empty()) {
    for (std::size_t k = 0; k < n; ++k) {
      const Ge w = ge_from_point(job.addend[k]);
      lanes.bx[k] = w.x;
      lanes.by[k] = w.y;
      lanes.use[k] = job.add[k] & 1u;
    }
    lanes.add_all();
  }
  // Take V away again by the complete formula, which also gives the
  // identity when the product is infinity.
  const Ge minus_v = ge_neg(v);
  std::vector<Proj> pts(n);
  for (std::size_t k = 0; k < n; ++k) {
    Proj acc;
    acc.x = lanes.ax[k];
    acc.y = lanes.ay[k];
    acc.z = fe_from_int(1);
    proj_add_affine(pts[k], acc, minus_v.x, minus_v.y);
  }
  for (std::size_t k = 0; k < n; ++k) {
    std::uint64_t failed = lanes.failed[k];
    // Public: the outcome of an event that needs a discrete-logarithm
    // relation between V and the bases (see CtLanes).
    util::ct_declassify(&failed, sizeof failed);
    if (failed != 0) pts[k] = ct_product_complete(job, k);
  }
  proj_to_products(pts, out);
}

}  // namespace

// --- CtProduct --------------------------------------------------------------

Compressed CtProduct::compressed() const {
  Compressed out;
  const std::uint8_t finite = static_cast<std::uint8_t>(infinity ^ 1);
  out[0] = static_cast<std::uint8_t>((0x02 | (y[31] & 1)) * finite);
  std::copy(x.begin(), x.end(), out.begin() + 1);
  return out;
}

std::optional<Point> CtProduct::to_point_vartime() const {
  if (infinity != 0) return std::nullopt;
  std::array<std::uint8_t, 65> full;
  full[0] = 0x04;
  std::copy(x.begin(), x.end(), full.begin() + 1);
  std::copy(y.begin(), y.end(), full.begin() + 33);
  secp256k1_pubkey pk;
  const int ok =
      secp256k1_ec_pubkey_parse(context(), &pk, full.data(), full.size());
  diagnostics::expect(ok == 1, "secp256k1 product not on the curve");
  return PointAccess::point(pk);
}

// --- FixedBase --------------------------------------------------------------

FixedBase::FixedBase(const Point& p)
    : point_(p), table_(std::make_unique<detail::CtTable>()) {
  constexpr std::size_t rows = CtTable::kRows, cols = CtTable::kColumns;
  // Row bases 16^i·P by doublings, then each row by additions of its base.
  std::vector<Gej> jac(rows * cols);
  Gej row_base = gej_from_ge(ge_from_point(p));
  std::vector<Gej> bases(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    bases[i] = row_base;
    for (int d = 0; d < 4; ++d) gej_double_var(row_base, row_base);
  }
  std::vector<Ge> affine_bases(rows);
  std::vector<Fe> scratch(rows * cols);
  gej_normalize_all_var(bases.data(), affine_bases.data(), rows,
                        scratch.data());
  for (std::size_t i = 0; i < rows; ++i) {
    Gej* row = &jac[i * cols];
    row[0] = gej_from_ge(affine_bases[i]);
    for (std::size_t j = 1; j < cols; ++j)
      gej_add_ge_var(row[j], row[j - 1], affine_bases[i]);
  }
  std::vector<Ge> entries(rows * cols);
  gej_normalize_all_var(jac.data(), entries.data(), entries.size(),
                        scratch.data());
  table_->entries.resize(entries.size());
  for (std::size_t k = 0; k < entries.size(); ++k) {
    diagnostics::expect(!entries[k].infinity,
                        "secp256k1 table entry at infinity");
    fe_to_storage(table_->entries[k].x, entries[k].x);
    fe_to_storage(table_->entries[k].y, entries[k].y);
  }
}

FixedBase::~FixedBase() = default;

void mul_batch(const FixedBase& A, std::span<const Scalar> a,
               std::span<CtProduct> out) {
  ct_impl({&FixedBaseAccess::table(A), a}, out);
}

void mul2_batch(const FixedBase& A, std::span<const Scalar> a,
                const FixedBase& B, std::span<const Scalar> b,
                std::span<CtProduct> out) {
  ct_impl({&FixedBaseAccess::table(A), a, &FixedBaseAccess::table(B), b}, out);
}

void mul_add_batch(const FixedBase& A, std::span<const Scalar> a,
                   std::span<const Point> addend,
                   std::span<const std::uint8_t> add,
                   std::span<CtProduct> out) {
  ct_impl({&FixedBaseAccess::table(A), a, nullptr, {}, addend, add}, out);
}

// --- FixedBaseVartime -------------------------------------------------------

FixedBaseVartime::FixedBaseVartime(const Point& p)
    : point_(p), table_(std::make_unique<detail::VartimeTable>()) {
  std::vector<Ge> sub = {ge_from_point(p)};
  for (int k = 1; k < 4; ++k) sub.push_back(shift64_var({sub.back()})[0]);
  std::vector<Ge> odd(4 * VartimeTable::kCount);
  odd_multiples_var(sub, VartimeTable::kCount, odd.data());
  table_->odd.resize(odd.size());
  for (std::size_t k = 0; k < odd.size(); ++k) {
    fe_to_storage(table_->odd[k].x, odd[k].x);
    fe_to_storage(table_->odd[k].y, odd[k].y);
  }
}

FixedBaseVartime::~FixedBaseVartime() = default;

// --- PointTablesVartime -----------------------------------------------------

PointTablesVartime::PointTablesVartime(std::span<const Point> points)
    : size_(points.size()), tables_(std::make_unique<detail::PointTables>()) {
  constexpr std::size_t n = PointTables::kCount;
  const std::size_t m = points.size();
  // Lanes 0..m-1 work on P_i, lanes m..2m-1 on 2^64·P_i; all in affine
  // rounds (see affine_round_var).
  std::vector<Ge> base(2 * m);
  for (std::size_t i = 0; i < m; ++i) base[i] = ge_from_point(points[i]);
  RoundScratch scratch;
  std::vector<std::uint8_t> op(2 * m, kOpDouble);
  // 2^64·P_i by 64 doublings of the upper lanes.
  for (std::size_t i = 0; i < m; ++i) base[m + i] = base[i];
  std::fill(op.begin(), op.begin() + static_cast<std::ptrdiff_t>(m), kOpNone);
  for (int d = 0; d < 64; ++d)
    affine_round_var(base.data(), op.data(), nullptr, 2 * m, scratch);
  // The steps 2·P_i and 2^65·P_i.
  std::vector<Ge> step = base;
  std::fill(op.begin(), op.end(), kOpDouble);
  affine_round_var(step.data(), op.data(), nullptr, 2 * m, scratch);
  // Odd multiples: each lane adds its step count - 1 times.
  tables_->odd.resize(m * PointTables::kPerPoint);
  // Lane k's multiple j goes to point k mod m, half k / m.
  auto store = [&](std::size_t k, std::size_t j, Ge e) {
    fe_normalize_var(e.x);
    fe_normalize_var(e.y);
    GeStorage& out =
        tables_->odd[(k % m) * PointTables::kPerPoint + (k / m) * n + j];
    fe_to_storage(out.x, e.x);
    fe_to_storage(out.y, e.y);
  };
  std::vector<Ge> acc = base;
  std::fill(op.begin(), op.end(), kOpAdd);
  for (std::size_t j = 0;; ++j) {
    for (std::size_t k = 0; k < 2 * m; ++k) store(k, j, acc[k]);
    if (j + 1 == n) break;
    affine_round_var(acc.data(), op.data(), step.data(), 2 * m, scratch);
  }
}

PointTablesVartime::~PointTablesVartime() = default;

void lincomb_batch_vartime(const FixedBaseVartime& A, std::span<const Scalar> a,
                           const PointTablesVartime& P,
                           std::span<const Scalar> c,
                           std::span<std::optional<Compressed>> out) {
  lincomb_impl(FixedBaseAccess::table(A), a, nullptr, {},
               FixedBaseAccess::tables(P), P.size(), c, out);
}

void lincomb_batch_vartime(const FixedBaseVartime& A, std::span<const Scalar> a,
                           const FixedBaseVartime& B, std::span<const Scalar> b,
                           const PointTablesVartime& P,
                           std::span<const Scalar> c,
                           std::span<std::optional<Compressed>> out) {
  lincomb_impl(FixedBaseAccess::table(A), a, &FixedBaseAccess::table(B), b,
               FixedBaseAccess::tables(P), P.size(), c, out);
}

std::vector<Point> doublings_vartime(const Point& p, std::size_t count) {
  std::vector<Gej> jac(count);
  Gej acc = gej_from_ge(ge_from_point(p));
  for (std::size_t i = 0; i < count; ++i) {
    jac[i] = acc;
    gej_double_var(acc, acc);
  }
  std::vector<Ge> affine(count);
  std::vector<Fe> scratch(count);
  gej_normalize_all_var(jac.data(), affine.data(), count, scratch.data());
  std::vector<Point> out;
  out.reserve(count);
  for (const Ge& g : affine) {
    // 2^i·p is never infinity for i < 256 (the group order is prime and odd).
    diagnostics::expect(!g.infinity, "secp256k1 doubling at infinity");
    out.push_back(point_from_ge_var(g));
  }
  return out;
}

}  // namespace crypto::secp256k1
