// Constant-time batch products for proof generation: many products of a few
// fixed public points by SECRET scalars, computed by this layer's own
// arithmetic (field.h, group.h). The products of a batch advance together in
// affine form, one table row each per step, and one field inversion serves
// all of a step (Montgomery's trick).
//
//   FixedBaseCt  a public point with constant-time tables.
//
// Tables are built from public points and are read-only after construction,
// so they may be shared by threads.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "crypto/secp256k1/point.h"
#include "crypto/secp256k1/scalar.h"

namespace crypto::secp256k1 {

namespace detail {
struct CtTable;
struct CtAccess;
struct Ge;
}  // namespace detail

// A product of the constant-time multiplier: affine x and y big-endian, all
// zero at infinity, and the infinity flag (0 or 1). Its values are still
// secret-derived: callers declassify what the protocol publishes.
struct CtProduct {
  std::array<std::uint8_t, 32> x;
  std::array<std::uint8_t, 32> y;
  std::uint8_t infinity;

  // The 33-byte SEC 1 compressed form (prefix 0x02 for even y); all zero
  // bytes at infinity. Constant-time.
  Compressed compressed() const;
  // The point, or nullopt at infinity. Variable-time: public products only.
  std::optional<Point> to_point_vartime() const;
};

// k·P for a fixed public P and secret k: 64 rows of 1..8 times 16^i·P, one
// row per round (signed radix-16 digits); each row is scanned in full and the
// digit's sign applied by a masked negation, so no branch or memory index
// depends on k. Construction (512 points) is variable-time in P, which is
// public.
class FixedBaseCt {
 public:
  explicit FixedBaseCt(const Point& p);
  ~FixedBaseCt();
  FixedBaseCt(const FixedBaseCt&) = delete;
  FixedBaseCt& operator=(const FixedBaseCt&) = delete;
  const Point& point() const { return point_; }

 private:
  friend struct detail::CtAccess;
  Point point_;
  std::unique_ptr<detail::CtTable> table_;
};

// out[i] = a[i]·A, constant-time in every a[i]. Sizes must agree (else a
// fatal stop). 64 rounds (one inversion each) for the whole batch.
void mul_batch(const FixedBaseCt& A, std::span<const Scalar> a,
               std::span<CtProduct> out);
// out[i] = a[i]·A + b[i]·B, constant-time in every a[i] and b[i].
void mul2_batch(const FixedBaseCt& A, std::span<const Scalar> a,
                const FixedBaseCt& B, std::span<const Scalar> b,
                std::span<CtProduct> out);
// out[i] = a[i]·A + add[i]·addend[i] for add[i] in {0, 1}: constant-time in
// a[i] and add[i]; the addends are public points.
void mul_add_batch(const FixedBaseCt& A, std::span<const Scalar> a,
                   std::span<const Point> addend,
                   std::span<const std::uint8_t> add, std::span<CtProduct> out);

namespace detail {
// V, the starting point of every accumulator of the batch (see
// batch_ct.cpp), a constant.
const Ge& batch_offset();
// How many lanes of all batches so far had to be recomputed by the complete
// formulas because an affine addition met its exceptional case: never for
// products of bases unrelated to V, but the tests provoke it.
std::uint64_t batch_fallback_count();
}  // namespace detail

}  // namespace crypto::secp256k1
