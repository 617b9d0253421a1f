// SPDX-License-Identifier: MIT
// The entry points of the Ed25519 vector lanes for the batch interface
// (crypto/ed25519/batch), which calls them only when it has chosen the lanes:
// the products, sums and square roots of verification and decoding on eight
// AVX-512 IFMA lanes, each lane taking one point (one ring of the ring check,
// one encoding of a list) and computing what the portable code computes for
// it. Calling one on a processor without IFMA is an illegal instruction.
// Everything here is variable time: public data only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "crypto/ed25519/fixed_tables.h"
#include "crypto/ed25519/group.h"
#include "crypto/ed25519/point.h"
#include "crypto/ed25519/scalar.h"
#include "util/pages.h"

namespace crypto::ed25519::vector {

// Sub-tables of the lane products: entry j of sub-table k is j·2^(64k)·P,
// so a product walks 64 bit positions, as lincomb_vartime does.
inline constexpr std::size_t kSubTables = detail::kWideSubTables;
// Fixed points take signed radix-2^8 digits (|d| <= 128), tabled points
// signed radix-16 digits (|d| <= 8), and every lane adds at every digit
// position, so no lane waits for another. Entry |d| of a fixed sub-table
// holds |d| times its point, the identity for d = 0, and entry |d| - 1 of a
// tabled one |d| times its point (the lanes of d = 0 take the identity
// instead); the lanes of negative digits negate the entry: half the memory
// to fill or to keep.
inline constexpr std::size_t kWideEntries = detail::kWideEntries;
inline constexpr std::size_t kRingEntries = 8;

// The table of a fixed point: entry d of sub-table k holds d·2^(64k)·P for
// 0 <= d <= 128 (the identity for d = 0) with tight limbs, kSubTables *
// kWideEntries entries, each the limbs of a detail::AffineNiels
// (kAffineNielsWords words): kWideWords words in all, 62 KB. Computed by the
// portable group code (detail::wide_table_words_vartime, about 520 group
// operations and one inversion), or taken from words computed ahead of time.
inline constexpr std::size_t kWideWords = kSubTables * kWideEntries *
                                          sizeof(detail::AffineNiels) /
                                          sizeof(std::uint64_t);
class WideTable {
 public:
  explicit WideTable(const Point& p);
  // A view of `words` (words() of a WideTable of the same point), which must
  // outlive the table: kept words, read-only data of the program, whose
  // pages are mapped at once.
  explicit WideTable(std::span<const std::uint64_t, kWideWords> words)
      : words_(words.data()) {
    util::prefault(words.data(), words.size_bytes());
  }
  std::span<const std::uint64_t, kWideWords> words() const {
    return std::span<const std::uint64_t, kWideWords>(words_, kWideWords);
  }

 private:
  std::vector<std::uint64_t> own_;
  const std::uint64_t* words_;
};

// The tables of several points, kSubTables * kRingEntries entries per point,
// each the limbs of a detail::ProjectiveNiels (kRingEntryWords words), with
// room for whole groups of eight lanes. Built on lanes; every word is
// written once (the memory is not zeroed first). The words come from the
// arena when one is given (room(points.size()) bytes of it), else from
// memory of their own.
inline constexpr std::size_t kRingEntryWords =
    sizeof(detail::ProjectiveNiels) / sizeof(std::uint64_t);
struct RingTables {
  RingTables(std::span<const Point> points, util::PageArena* arena);
  static std::size_t words_for(std::size_t n);
  static std::size_t room(std::size_t n) {
    return util::PageArena::room<std::uint64_t>(words_for(n));
  }
  std::size_t count;
  util::PageBuffer<std::uint64_t> own;
  std::span<std::uint64_t> words;
};

// out[r] = a[r]·A + c[r]·P_r, and a[r]·A + b[r]·B + c[r]·P_r. The spans have
// the size of P (checked by the caller).
void lincomb(const WideTable& A, std::span<const Scalar> a, const RingTables& P,
             std::span<const Scalar> c, std::span<Point> out);
void lincomb(const WideTable& A, std::span<const Scalar> a, const WideTable& B,
             std::span<const Scalar> b, const RingTables& P,
             std::span<const Scalar> c, std::span<Point> out);

// The sum of the points (the identity for none).
Point sum(std::span<const Point> points);

// out[i] = Point::decompress_vartime(in[i]); the sizes agree (checked by the
// caller).
void decompress(std::span<const std::array<std::uint8_t, 32>> in,
                std::span<std::optional<Point>> out);

}  // namespace crypto::ed25519::vector
