// SPDX-License-Identifier: MIT
// The two groups as the proof's steps use them: each group's batch interface
// (crypto/curve.h) and what the proof adds to it (its alternate generator,
// its challenge and bit weights, its blindings and how a product becomes a
// published point or encoding), so that commit, simulate, re-open, self-check
// and the ring check are written once, as templates over EdGroup and
// SecpGroup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "crypto/dleq/generators.h"
#include "crypto/dleq/pedersen.h"
#include "crypto/dleq/ring_signature.h"
#include "crypto/ed25519/batch/batch.h"
#include "crypto/secp256k1/batch/batch.h"
#include "diagnostics/fatal.h"
#include "diagnostics/texts.h"
#include "util/ct_check.h"

namespace crypto::dleq {

struct EdGroup {
  using Batch = ed25519::Batch;
  using Point = ed25519::Point;
  using Scalar = ed25519::Scalar;
  using Bytes = Batch::Bytes;
  // A blinding or a response as the proof holds it.
  using Held = ed25519::Scalar;

  // G_p, and B with its constant-time rows or its variable-time tables.
  static const ed25519::FixedBase& alternate_ct() { return G_p_table(); }
  static const ed25519::FixedBase& alternate_vartime() {
    return G_p_vartime_table();
  }
  static Scalar challenge(const Digest& h) { return ed_challenge(h); }
  static Scalar weight(std::size_t i) { return ed_weight(i); }
  static const Point& weight_point(std::size_t i) { return ed_weight_point(i); }
  static const Scalar& scalar(const Held& s) { return s; }
  static Held random_blinding() { return random_ed_scalar(); }
  static Point negated(const Point& p) { return -p; }
  // The commitment points of pedersen.h.
  static std::vector<Point> reopen(std::size_t first_index,
                                   std::span<const std::uint8_t> bits,
                                   std::span<const Held> blindings) {
    return ed_commitment_points(first_index, bits, blindings);
  }
  // The sum of the other blindings' negations (zero is a blinding too).
  static Held balancing(const Scalar& s) { return s; }
  static void check_weight(std::size_t) {}

  // The signature's scalars of this group.
  static const Scalar& challenge_0(const BitRingSignature& s) {
    return s.ed_challenge_0;
  }
  static const Scalar& response_0(const BitRingSignature& s) {
    return s.ed_response_0;
  }
  static const Scalar& response_1(const BitRingSignature& s) {
    return s.ed_response_1;
  }

  // Constant-time products that the proof publishes (terms the ring check
  // recomputes from public data), as encodings.
  static std::vector<Bytes> published(std::span<const Point> products) {
    std::vector<Bytes> out(products.size());
    Batch::compress_batch(products, out);
    // Public: each is a term that the ring check recomputes.
    util::ct_declassify(out.data(), out.size() * sizeof(Bytes));
    return out;
  }
  // Constant-time products that the proof publishes as points (the
  // commitments).
  static std::vector<Point> published_points(std::vector<Point>&& products) {
    util::ct_declassify(products.data(), products.size() * sizeof(Point));
    return std::move(products);
  }
  // Variable-time terms as encodings (none missing on this group).
  static std::vector<std::optional<Bytes>> encoded(std::vector<Point>&& terms) {
    std::vector<Bytes> bytes(terms.size());
    Batch::compress_batch(terms, bytes);
    return {bytes.begin(), bytes.end()};
  }
};

struct SecpGroup {
  using Batch = secp256k1::Batch;
  using Point = secp256k1::Point;
  using Scalar = secp256k1::Scalar;
  using Bytes = Batch::Bytes;
  using Held = secp256k1::NonZeroScalar;

  // H_p, and G with its constant-time rows or its variable-time tables.
  static const secp256k1::FixedBase& alternate_ct() { return H_p_table(); }
  static const secp256k1::FixedBase& alternate_vartime() {
    return H_p_vartime_table();
  }
  static Scalar challenge(const Digest& h) { return secp_challenge(h); }
  static Scalar weight(std::size_t i) { return secp_weight(i).scalar(); }
  static const Point& weight_point(std::size_t i) {
    return secp_weight_point(i);
  }
  static const Scalar& scalar(const Held& s) { return s.scalar(); }
  static Held random_blinding() { return random_secp_scalar(); }
  static Point negated(const Point& p) { return p.negate(); }
  static std::vector<Point> reopen(std::size_t first_index,
                                   std::span<const std::uint8_t> bits,
                                   std::span<const Held> blindings) {
    return secp_commitment_points(first_index, bits, blindings);
  }
  // Zero, which no blinding is, stops with "is zero".
  static Held balancing(const Scalar& s) {
    auto last = secp256k1::NonZeroScalar::from(s);
    if (!last) diagnostics::panic(diagnostics::texts::kIsZero);
    return *last;
  }
  // The bound check on 2^i (a stop past the order).
  static void check_weight(std::size_t i) { (void)secp_weight(i); }

  static const Scalar& challenge_0(const BitRingSignature& s) {
    return s.secp_challenge_0.scalar();
  }
  static const Scalar& response_0(const BitRingSignature& s) {
    return s.secp_response_0.scalar();
  }
  static const Scalar& response_1(const BitRingSignature& s) {
    return s.secp_response_1.scalar();
  }

  // A term at infinity (which needs a discrete-logarithm relation between
  // H_p and G) stops with "is zero".
  static std::vector<Bytes> published(
      std::span<secp256k1::CtProduct> products) {
    std::vector<Bytes> out;
    out.reserve(products.size());
    for (auto& p : products) {
      // Public: a term that the ring check recomputes.
      util::ct_declassify(&p, sizeof p);
      if (p.infinity != 0) diagnostics::panic(diagnostics::texts::kIsZero);
      out.push_back(p.compressed());
    }
    return out;
  }
  // A commitment at infinity would need r·H_p = −2^i·G (r is not zero), a
  // discrete-logarithm relation: it stops as an unwrapped None.
  static std::vector<Point> published_points(
      std::vector<secp256k1::CtProduct>&& products) {
    std::vector<Point> out;
    out.reserve(products.size());
    for (auto& p : products) {
      // Public: the commitment is published in the proof.
      util::ct_declassify(&p, sizeof p);
      auto point = p.to_point_vartime();
      if (!point) diagnostics::panic(diagnostics::texts::kUnwrapNone);
      out.push_back(*point);
    }
    return out;
  }
  static std::vector<std::optional<Bytes>> encoded(
      std::vector<std::optional<Bytes>>&& terms) {
    return std::move(terms);
  }
};

}  // namespace crypto::dleq
