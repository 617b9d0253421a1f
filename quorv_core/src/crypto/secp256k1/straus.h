// SPDX-License-Identifier: MIT
// Internal to crypto/secp256k1: the portable variable-time batch products of
// the batch interface (crypto/secp256k1/batch) and the data they share with
// the vector lanes (crypto/secp256k1/vector).
//
// Width-w NAFs of the scalars (split by the endomorphism and at bit 64) are
// scheduled into one stream of doublings and table additions per sum
// (Straus's method), and the streams run together in group.h's affine batch
// rounds, one operation per sum and round. The tables hold normalised affine
// points in storage form (GeStorage). Public data only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "crypto/secp256k1/fixed_tables.h"
#include "crypto/secp256k1/group.h"
#include "crypto/secp256k1/point.h"
#include "crypto/secp256k1/recode.h"
#include "crypto/secp256k1/scalar.h"
#include "util/pages.h"

namespace crypto::secp256k1::detail {

// The table of a fixed point: sub-base k (P·2^(64k)), odd multiple j at
// odd[k·kCount + j] = (2j + 1)·2^(64k)·P (width-11 NAFs: 2048 entries, 128
// KB). About 2,100 group operations to compute.
struct FixedTable {
  static constexpr int kWindow = 11;
  static constexpr std::size_t kCount = std::size_t{1} << (kWindow - 2);
  explicit FixedTable(const Point& p);
  // The table as words and back (tables computed ahead of time). A table
  // made from words uses them in place (they must outlive it: read-only data
  // of the program); its pages are mapped at once.
  static constexpr std::size_t kWords = kFixedTableWords;
  static_assert(kWords == 4 * kCount * 8);
  explicit FixedTable(std::span<const std::uint64_t, kWords> words);
  FixedTable(const FixedTable&) = delete;
  FixedTable& operator=(const FixedTable&) = delete;
  std::vector<std::uint64_t> words() const;
  std::span<const GeStorage> odd;

 private:
  std::vector<GeStorage> own_;
};

// The tables of many points: point i's odd multiples of P_i, then of
// 2^64·P_i, from odd[i·kPerPoint]; at the same place of `beta` the same
// points with x times β, the multiples of λP_i and λ·2^64·P_i (stored, so
// that no product needs a multiplication by β to form them). A batch of 252
// points keeps its tables in 516 KB, inside a core's L2 cache.
struct PointTables {
  static constexpr int kWindow = 5;
  static constexpr std::size_t kCount = std::size_t{1} << (kWindow - 2);
  static constexpr std::size_t kPerPoint = 2 * kCount;
  // The room the tables of m points take in an arena.
  static std::size_t room(std::size_t m) {
    return 2 * util::PageArena::room<GeStorage>(m * kPerPoint);
  }
  // Room for the tables of m points, from the arena or else of their own.
  void allocate(std::size_t m, util::PageArena* arena);
  std::span<GeStorage> odd, beta;
  std::vector<GeStorage> own;
};

// Builds the tables of `points` in 72 affine batch rounds: lanes 0..m-1 work
// on P_i, lanes m..2m-1 on 2^64·P_i.
// `out` has been allocated for points.size() points.
void build_point_tables_vartime(std::span<const Point> points,
                                PointTables& out);

// The operations of one Straus sum, run as an accumulator of the rounds:
// kDoubleCode doubles; any other code adds entry (code >> 1) & kCodeEntries
// of table code >> kCodeTableShift, negated when bit 0 is set. Leading
// doublings of infinity are left out.
inline constexpr std::uint16_t kDoubleCode = 0xFFFF;
inline constexpr std::size_t kMaxTerms = 12;
inline constexpr unsigned kCodeTableShift = 10;
inline constexpr unsigned kCodeEntries = (1u << (kCodeTableShift - 1)) - 1;

// Odd multiples of a base.
struct TableRef {
  const GeStorage* entries;
};

static_assert(FixedTable::kCount - 1 <= kCodeEntries &&
                  PointTables::kCount - 1 <= kCodeEntries &&
                  (((kMaxTerms - 1) << kCodeTableShift) | (kCodeEntries << 1) |
                   1) < kDoubleCode,
              "an addition's code holds its table, entry and sign");

struct Stream {
  std::vector<std::uint16_t> ops;
  TableRef tables[kMaxTerms];
  std::size_t count = 0;
};

// The streams of out[i] = a[i]·A (+ b[i]·B) + c[i]·P_i for every point of P
// (B may be null; the spans then have P's size, checked by the caller).
std::vector<Stream> straus_streams_vartime(
    const FixedTable& A, std::span<const Scalar> a, const FixedTable* B,
    std::span<const Scalar> b, const PointTables& P, std::span<const Scalar> c);

// Runs every stream to its end from infinity in affine batch rounds; the
// results land in acc (magnitude 1).
void run_streams_vartime(const std::vector<Stream>& streams,
                         std::vector<Ge>& acc);

// The compressed form of a result, nullopt at infinity.
std::optional<Compressed> compress_vartime(Ge p);

}  // namespace crypto::secp256k1::detail
