// SPDX-License-Identifier: MIT
// The rows of the constant-time batch products (batch_ct.h) on eight vector
// lanes (AVX-512 IFMA; field.h): ct_rows, the lanes' detail::ct_rows_portable,
// which the batch interface (crypto/secp256k1/batch) calls when it takes the
// lanes. Each row gets its one constant-time inversion from fe_inv.
//
// Accumulator k is lane k % 8 of group k / 8. A row adds to every
// accumulator the entry of a table row that its signed radix-16 digit
// selects, in affine form, exactly as the portable rows of batch_ct.cpp do:
// entry |d| (entry 1 for d = 0), y negated when the digit's sign and the
// accumulator's `negated` flag differ, the addition dropped where d = 0, and
// a lane whose two x coordinates agree marked as failed (its denominator
// replaced by 1 so that the others stay right). Montgomery's trick runs along
// two chains per lane, and the lanes' products meet in one element whose
// inverse end_row takes.
//
// Constant-time: every entry of a row is read for every lane and kept by a
// blend under a mask compared from the digit; no branch, address or memory
// mask depends on a digit, a coordinate or a flag. Everything here needs the
// lanes (the batch interface's choice).
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/secp256k1/batch_ct.h"
#include "crypto/secp256k1/vector/field.h"
#include "util/secret.h"

namespace crypto::secp256k1::vector {

// The rows of a batch on the lanes: the same accumulators and failure flags
// as detail::ct_rows_portable. Needs the lanes.
void ct_rows(const detail::CtJob& job, detail::CtAccumulators& out);

// The entries of a table row: eight points of eight words each (x then y,
// four little-endian 64-bit words per coordinate, normalised).
inline constexpr std::size_t kCtColumns = 8, kCtEntryWords = 8;

class CtRowLanes {
 public:
  // n accumulators, each at the finite point p.
  CtRowLanes(std::size_t n, const detail::Ge& p);

  std::size_t size() const { return n_; }
  std::size_t groups() const { return groups_; }

  // Accumulator k (magnitude 1), and whether one of its additions met the
  // exceptional case (0 or 1; secret until the caller declassifies it).
  void get(std::size_t k, Fe& x, Fe& y) const;
  std::uint64_t failed(std::size_t k) const;

  // The first half of a row: `entries` is the row of the table
  // (kCtColumns * kCtEntryWords words), digits[k] the digit of accumulator k
  // (groups() * 8 of them, in [-8, 8]; lanes past size() must be 0) and
  // negated[g] the mask of group g's accumulators whose digits stand for
  // the negated scalar. `product` receives the product of the row's
  // denominators (nonzero, magnitude 1), whose inverse end_row takes.
  QUORV_LANES_TARGET void begin_row(const std::uint64_t* entries,
                                    const std::int8_t* digits,
                                    const std::uint8_t* negated, Fe& product);
  // The same for one addend per accumulator: group g adds the points (x[g],
  // y[g]) (tight) in the lanes of use[g] only.
  QUORV_LANES_TARGET void begin_add(const FeLanes* x, const FeLanes* y,
                                    const std::uint8_t* use, Fe& product);
  // The second half, given the inverse of begin_row's product.
  QUORV_LANES_TARGET void end_row(const Fe& inverse);

 private:
  QUORV_LANES_TARGET void chain_group(std::size_t g, Fe8 (&chain)[2]);
  QUORV_LANES_TARGET void finish_begin(const Fe8 (&chain)[2], Fe& product);

  std::size_t n_, groups_;
  util::SecretBuffer<FeLanes> x_, y_, bx_, by_, den_, prefix_;
  util::SecretBuffer<std::uint8_t> use_, failed_;
  util::SecretBuffer<FeLanes> chain_, swapped_;
};

}  // namespace crypto::secp256k1::vector
