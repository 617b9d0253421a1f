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
#include <optional>
#include <span>
#include <vector>

#include "crypto/ed25519/group.h"
#include "crypto/ed25519/point.h"
#include "crypto/ed25519/scalar.h"

namespace crypto::ed25519::vector {

// Sub-tables of the lane products: entry j of sub-table k is j·2^(64k)·P,
// so a product walks 64 bit positions, as lincomb_vartime does.
inline constexpr std::size_t kSubTables = 4;
// Fixed points take signed radix-2^8 digits (|d| <= 128), tabled points
// signed radix-16 digits (|d| <= 8). Entry kWideCenter + d (kRingCenter + d)
// of a sub-table holds d times its point, the identity for d = 0, so every
// lane adds at every digit position, no lane waits for another and no lane
// negates.
inline constexpr std::size_t kWideCenter = 128, kWideEntries = 257;
inline constexpr std::size_t kRingCenter = 8, kRingEntries = 17;

// The table of a fixed point: entry kWideCenter + d of sub-table k holds
// d·2^(64k)·P for |d| <= 128 (the identity for d = 0) with tight limbs,
// kSubTables * kWideEntries entries. Built by the portable group code: about
// 520 group operations and one inversion; 123 KB.
class WideTable {
 public:
  explicit WideTable(const Point& p);
  std::span<const detail::AffineNiels> entries() const { return entries_; }

 private:
  std::vector<detail::AffineNiels> entries_;
};

// The tables of several points, kSubTables * kRingEntries entries per point,
// with room for whole groups of eight lanes. Built on lanes.
struct RingTables {
  explicit RingTables(std::span<const Point> points);
  std::size_t count;
  std::vector<detail::ProjectiveNiels> entries;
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
