// SPDX-License-Identifier: MIT
// The per-bit Pedersen commitments of pedersen.h and the random scalars they
// and the ring signatures draw.
#include "crypto/dleq/pedersen.h"

#include "crypto/dleq/generators.h"
#include "crypto/dleq/groups.h"
#include "crypto/ed25519/batch/batch.h"
#include "crypto/random/os.h"
#include "crypto/random/thread_rng.h"
#include "crypto/secp256k1/batch/batch.h"
#include "diagnostics/fatal.h"
#include "diagnostics/texts.h"
#include "util/ct_check.h"

namespace crypto::dleq {

ed25519::Scalar random_ed_scalar() {
  util::Secret<std::array<std::uint8_t, 64>> wide;
  random::os_fill(*wide);
  return ed25519::Scalar::from_bytes_mod_order_wide(*wide);
}

secp256k1::NonZeroScalar random_secp_scalar() {
  util::Secret<std::array<std::uint8_t, 32>> bytes;
  random::thread_rng().fill(*bytes);
  auto s = secp256k1::NonZeroScalar::from(
      secp256k1::Scalar::from_bytes_reduced(*bytes));
  if (!s) diagnostics::panic(diagnostics::texts::kUnreachable);
  return *s;
}

namespace {

// The commitment points r[k]·A + bits[k]·2^(first + k)·W of one group for
// all k at once (one batch of constant-time products), A its alternate
// generator and W its generator.
template <class G>
std::vector<typename G::Point> commitment_points(
    std::size_t first_index, std::span<const std::uint8_t> bits,
    std::span<const typename G::Held> blindings) {
  const std::size_t n = blindings.size();
  diagnostics::expect(bits.size() == n, "commitment points: sizes differ");
  std::vector<typename G::Scalar> r;
  std::vector<typename G::Point> weights;
  r.reserve(n);
  weights.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    G::check_weight(first_index + k);
    r.push_back(G::scalar(blindings[k]));
    weights.push_back(G::weight_point(first_index + k));
  }
  std::vector<typename G::Batch::Product> products(n);
  G::Batch::mul_add_ct(G::alternate_ct(), r, weights, bits, products);
  return G::published_points(std::move(products));
}

// The commitment of one bit with the given blinding.
template <class G>
PedersenCommitment<typename G::Point, typename G::Held> commit(
    bool bit, std::size_t index, typename G::Held blinding) {
  const std::uint8_t b = bit ? 1 : 0;
  auto points =
      commitment_points<G>(index, std::span(&b, 1), std::span(&blinding, 1));
  return {points[0], std::move(blinding)};
}

// The commitments of all bits of one group: every blinding first (the
// balancing one included), in index order, then every point in one batch.
template <class G>
std::vector<PedersenCommitment<typename G::Point, typename G::Held>>
commit_list(std::span<const std::uint8_t, kSecretBits> bits) {
  std::vector<typename G::Held> blindings;
  blindings.reserve(kSecretBits);
  typename G::Scalar balance = G::Scalar::zero();
  for (std::size_t i = 0; i < msb_index; ++i) {
    blindings.push_back(G::random_blinding());
    balance = balance - G::scalar(blindings.back());
  }
  blindings.push_back(G::balancing(balance));
  const std::vector<typename G::Point> points =
      commitment_points<G>(0, bits, blindings);
  std::vector<PedersenCommitment<typename G::Point, typename G::Held>> out;
  out.reserve(kSecretBits);
  for (std::size_t i = 0; i < kSecretBits; ++i)
    out.push_back({points[i], std::move(blindings[i])});
  return out;
}

}  // namespace

std::vector<ed25519::Point> ed_commitment_points(
    std::size_t first_index, std::span<const std::uint8_t> bits,
    std::span<const ed25519::Scalar> blindings) {
  return commitment_points<EdGroup>(first_index, bits, blindings);
}

std::vector<secp256k1::Point> secp_commitment_points(
    std::size_t first_index, std::span<const std::uint8_t> bits,
    std::span<const secp256k1::NonZeroScalar> blindings) {
  return commitment_points<SecpGroup>(first_index, bits, blindings);
}

template <>
EdCommitment EdCommitment::from(bool bit, std::size_t index,
                                ed25519::Scalar blinding) {
  return commit<EdGroup>(bit, index, std::move(blinding));
}

template <>
EdCommitment EdCommitment::from(bool bit, std::size_t index) {
  return from(bit, index, random_ed_scalar());
}

template <>
SecpCommitment SecpCommitment::from(bool bit, std::size_t index,
                                    secp256k1::NonZeroScalar blinding) {
  return commit<SecpGroup>(bit, index, std::move(blinding));
}

template <>
SecpCommitment SecpCommitment::from(bool bit, std::size_t index) {
  return from(bit, index, random_secp_scalar());
}

// The Ed25519 list is built completely first.
BitCommitments commit_bits(std::span<const std::uint8_t, 32> x) {
  const auto bits = secret_bits<kSecretBits>(x);
  BitCommitments out;
  out.ed = commit_list<EdGroup>(*bits);
  out.secp = commit_list<SecpGroup>(*bits);
  return out;
}

}  // namespace crypto::dleq
