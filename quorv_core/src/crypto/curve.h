// SPDX-License-Identifier: MIT
// The contract of a curve's batch interface (crypto/<curve>/batch/batch.h),
// the one face through which the proof reaches either curve: the same owning
// types and the same operations on both, so that the proof's steps are
// written once over it. Each curve's batch.h checks its Batch against it with
// a static_assert.
//
//   FixedBase    a fixed public point prepared for its products: the
//                constant-time rows (products of secrets), the variable-time
//                tables (products of public scalars) or both, whichever its
//                user asks for; read-only once built.
//   PointTables  many public points, each prepared for a variable-time
//                product, built for one path (the lanes or the portable
//                code), which its products then take.
//
// The operations, each over whole lists (a size mismatch is a fatal stop):
//   mul_ct, mul2_ct, mul_add_ct   a·A, a·A + b·B, a·A + add·addend: SECRET
//                                 scalars (and add), constant-time;
//   lincomb_vartime               a·A + c·P and a·A + b·B + c·P over
//                                 PointTables, public data;
//   compress_batch                the points' encodings;
//   sum_vartime                   the sum of a list;
//   decode_batch_vartime          the points of a list of encodings;
//   generator_ct, generator_vartime  the curve's own generator's FixedBase
//                                 with the constant-time rows or with the
//                                 variable-time tables.
// Which path (the lanes or the portable code) each takes is chosen in the
// curve's batch.cpp, in one place, the same way on both curves.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "util/pages.h"

namespace crypto {

// The parts of a FixedBase that are built: its constant-time rows, its
// variable-time tables, or both.
enum class Tables : std::uint8_t { ct = 1, vartime = 2, both = 3 };

constexpr bool has(Tables built, Tables wanted) {
  return (static_cast<unsigned>(built) & static_cast<unsigned>(wanted)) ==
         static_cast<unsigned>(wanted);
}

// B::Point a valid point, B::Scalar a scalar of the group's order, B::Bytes
// a point's encoding; B::Product what mul_ct gives for a secret product (its
// value still secret), B::Term what lincomb_vartime gives for a public one,
// B::Total what sum_vartime gives.
template <class B>
concept BatchCurve = requires(
    const typename B::FixedBase& A, const typename B::PointTables& P,
    const typename B::Point& p, std::span<const typename B::Point> points,
    std::span<const typename B::Scalar> s, std::span<const std::uint8_t> add,
    std::span<typename B::Product> products, std::span<typename B::Term> terms,
    std::span<typename B::Bytes> bytes,
    std::span<const typename B::Bytes> encodings,
    std::span<std::optional<typename B::Point>> decoded, util::PageArena* arena,
    std::size_t n) {
  requires std::constructible_from<typename B::FixedBase,
                                   const typename B::Point&, Tables>;
  requires std::constructible_from<typename B::PointTables,
                                   std::span<const typename B::Point>,
                                   util::PageArena*>;
  requires !std::copy_constructible<typename B::FixedBase>;
  requires !std::copy_constructible<typename B::PointTables>;
  { A.point() } -> std::same_as<const typename B::Point&>;
  { A.tables() } -> std::same_as<Tables>;
  { P.size() } -> std::same_as<std::size_t>;
  { P.on_lanes() } -> std::same_as<bool>;
  { B::PointTables::room(n) } -> std::same_as<std::size_t>;
  { B::lanes_in_use() } -> std::same_as<bool>;
  { B::generator_ct() } -> std::same_as<const typename B::FixedBase&>;
  { B::generator_vartime() } -> std::same_as<const typename B::FixedBase&>;
  { B::mul_ct(A, s, products) } -> std::same_as<void>;
  { B::mul2_ct(A, s, A, s, products) } -> std::same_as<void>;
  { B::mul_add_ct(A, s, points, add, products) } -> std::same_as<void>;
  { B::lincomb_vartime(A, s, P, s, terms) } -> std::same_as<void>;
  { B::lincomb_vartime(A, s, A, s, P, s, terms) } -> std::same_as<void>;
  { B::compress_batch(points, bytes) } -> std::same_as<void>;
  { B::sum_vartime(points) } -> std::same_as<typename B::Total>;
  { B::decode_batch_vartime(encodings, decoded) } -> std::same_as<void>;
};

}  // namespace crypto
