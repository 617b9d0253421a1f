// The per-bit Pedersen commitments of pedersen.h and the random scalars they
// and the ring signatures draw.
#include "crypto/dleq/pedersen.h"

#include "crypto/dleq/generators.h"
#include "crypto/ed25519/batch/batch.h"
#include "crypto/random/os.h"
#include "crypto/random/thread_rng.h"
#include "crypto/secp256k1/batch/batch.h"
#include "diagnostics/fatal.h"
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
  if (!s) diagnostics::panic("computationally unreachable");
  return *s;
}

std::vector<ed25519::Point> ed_commitment_points(
    std::size_t first_index, std::span<const std::uint8_t> bits,
    std::span<const ed25519::Scalar> blindings) {
  const std::size_t n = blindings.size();
  diagnostics::expect(bits.size() == n, "ed_commitment_points: sizes differ");
  std::vector<ed25519::Point> weights;
  weights.reserve(n);
  for (std::size_t k = 0; k < n; ++k)
    weights.push_back(ed_weight_point(first_index + k));
  std::vector<ed25519::Point> out(n);
  ed25519::Batch::mul_add_ct(G_p_table(), blindings, weights, bits, out);
  // Public: the commitments are published in the proof.
  util::ct_declassify(out.data(), out.size() * sizeof(ed25519::Point));
  return out;
}

template <>
EdCommitment EdCommitment::from(bool bit, std::size_t index,
                                ed25519::Scalar blinding) {
  const std::uint8_t b = bit ? 1 : 0;
  auto points =
      ed_commitment_points(index, std::span(&b, 1), std::span(&blinding, 1));
  return {points[0], std::move(blinding)};
}

template <>
EdCommitment EdCommitment::from(bool bit, std::size_t index) {
  return from(bit, index, random_ed_scalar());
}

std::vector<secp256k1::Point> secp_commitment_points(
    std::size_t first_index, std::span<const std::uint8_t> bits,
    std::span<const secp256k1::NonZeroScalar> blindings) {
  const std::size_t n = blindings.size();
  std::vector<secp256k1::Scalar> r;
  std::vector<secp256k1::Point> weights;
  r.reserve(n);
  weights.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    (void)secp_weight(first_index + k);  // the bound check on 2^i
    r.push_back(blindings[k].scalar());
    weights.push_back(secp_weight_point(first_index + k));
  }
  std::vector<secp256k1::CtProduct> products(n);
  secp256k1::Batch::mul_add_ct(H_p_table(), r, weights, bits, products);
  std::vector<secp256k1::Point> out;
  out.reserve(n);
  for (auto& p : products) {
    // Public: the commitment is published in the proof. Infinity would need
    // r·H_p = −2^i·G (r is not zero), a discrete-logarithm relation.
    util::ct_declassify(&p, sizeof p);
    auto point = p.to_point_vartime();
    if (!point)
      diagnostics::panic("called `Option::unwrap()` on a `None` value");
    out.push_back(*point);
  }
  return out;
}

template <>
SecpCommitment SecpCommitment::from(bool bit, std::size_t index,
                                    secp256k1::NonZeroScalar blinding) {
  const std::uint8_t b = bit ? 1 : 0;
  auto points =
      secp_commitment_points(index, std::span(&b, 1), std::span(&blinding, 1));
  return {points[0], std::move(blinding)};
}

template <>
SecpCommitment SecpCommitment::from(bool bit, std::size_t index) {
  return from(bit, index, random_secp_scalar());
}

BitCommitments commit_bits(std::span<const std::uint8_t, 32> x) {
  BitCommitments out;
  out.ed.reserve(kSecretBits);
  out.secp.reserve(kSecretBits);

  const auto bits = secret_bits<kSecretBits>(x);

  // All blindings first (the balancing one included), in index order, then
  // every point in one batch.
  std::vector<ed25519::Scalar> ed_blindings;
  ed_blindings.reserve(kSecretBits);
  ed25519::Scalar ed_balance = ed25519::Scalar::zero();
  for (std::size_t i = 0; i < msb_index; ++i) {
    ed_blindings.push_back(random_ed_scalar());
    ed_balance = ed_balance - ed_blindings.back();
  }
  ed_blindings.push_back(ed_balance);
  const std::vector<ed25519::Point> ed_points =
      ed_commitment_points(0, *bits, ed_blindings);
  for (std::size_t i = 0; i < kSecretBits; ++i)
    out.ed.push_back({ed_points[i], std::move(ed_blindings[i])});

  // All blindings first (the balancing one included), then every point in
  // one batch.
  std::vector<secp256k1::NonZeroScalar> blindings;
  blindings.reserve(kSecretBits);
  secp256k1::Scalar secp_balance = secp256k1::Scalar::zero();
  for (std::size_t i = 0; i < msb_index; ++i) {
    blindings.push_back(random_secp_scalar());
    secp_balance = secp_balance - blindings.back().scalar();
  }
  auto last = secp256k1::NonZeroScalar::from(secp_balance);
  if (!last) diagnostics::panic("is zero");
  blindings.push_back(std::move(*last));
  std::vector<secp256k1::Point> points =
      secp_commitment_points(0, *bits, blindings);
  for (std::size_t i = 0; i < kSecretBits; ++i)
    out.secp.push_back({points[i], std::move(blindings[i])});
  return out;
}

}  // namespace crypto::dleq
