#include "crypto/dleq/pedersen.h"

#include <sodium.h>

#include "crypto/dleq/generators.h"
#include "crypto/random/os.h"
#include "crypto/random/thread_rng.h"
#include "diagnostics/fatal.h"
#include "util/ct_check.h"

namespace crypto::dleq {

ed25519::Scalar random_ed_scalar() {
  std::array<std::uint8_t, 64> wide{};
  random::os_fill(wide);
  auto s = ed25519::Scalar::from_bytes_mod_order_wide(wide);
  sodium_memzero(wide.data(), wide.size());
  return s;
}

secp256k1::NonZeroScalar random_secp_scalar() {
  std::array<std::uint8_t, 32> bytes{};
  random::thread_rng().fill(bytes);
  auto s = secp256k1::NonZeroScalar::from(
      secp256k1::Scalar::from_bytes_reduced(bytes));
  sodium_memzero(bytes.data(), bytes.size());
  if (!s) diagnostics::panic("computationally unreachable");
  return *s;
}

template <>
EdCommitment EdCommitment::from(bool bit, std::size_t index,
                                ed25519::Scalar blinding) {
  // Both candidates are computed and one is selected, so the bit decides no
  // branch.
  const ed25519::Point masked = G_p_table().mul(blinding);
  const ed25519::Point with_weight = masked + ed_weight_point(index);
  const ed25519::Point commitment =
      ed25519::Point::select(masked, with_weight, bit ? 1 : 0);
  // Public: the commitment is published in the proof.
  util::ct_declassify(&commitment, sizeof commitment);
  return {commitment, std::move(blinding)};
}

template <>
EdCommitment EdCommitment::from(bool bit, std::size_t index) {
  return from(bit, index, random_ed_scalar());
}

namespace {

// The bit as a byte the optimiser cannot see through: with a plain 0/1 value
// GCC turned `choice & at_infinity` below into a branch on the bit and
// specialised the rest of the function on it.
std::uint8_t opaque_choice(bool bit) {
  std::uint8_t choice = bit ? 1 : 0;
  __asm__("" : "+r"(choice));
  return choice;
}

SecpCommitment secp_commit(bool bit, std::size_t index,
                           secp256k1::NonZeroScalar blinding, bool check_mask) {
  (void)secp_weight(index);  // the bound check on 2^i
  const secp256k1::MaybePoint masked = secp256k1::mul(blinding.scalar(), H_p());
  if (check_mask && masked.is_infinity())
    diagnostics::panic("called `Option::unwrap()` on a `None` value");
  const secp256k1::Point& m = diagnostics::unwrap(masked.point());
  const secp256k1::MaybePoint with_weight =
      secp256k1::MaybePoint(m) + secp_weight_point(index);
  const std::uint8_t choice = opaque_choice(bit);
  // r·H_p + 2^i·G is infinity only if r·H_p = −2^i·G, a discrete-log break;
  // the test is on the (public) outcome of that event only.
  const std::uint8_t stop = static_cast<std::uint8_t>(
      choice & static_cast<std::uint8_t>(with_weight.is_infinity()));
  // Public: an impossible event's outcome.
  util::ct_declassify(&stop, sizeof stop);
  if (stop) diagnostics::panic("called `Option::unwrap()` on a `None` value");
  const secp256k1::Point& w =
      with_weight.is_infinity() ? m : *with_weight.point();
  const secp256k1::Point commitment = secp256k1::Point::select(m, w, choice);
  // Public: the commitment is published in the proof.
  util::ct_declassify(&commitment, sizeof commitment);
  return {commitment, std::move(blinding)};
}

}  // namespace

template <>
SecpCommitment SecpCommitment::from(bool bit, std::size_t index,
                                    secp256k1::NonZeroScalar blinding) {
  return secp_commit(bit, index, std::move(blinding), false);
}

template <>
SecpCommitment SecpCommitment::from(bool bit, std::size_t index) {
  return secp_commit(bit, index, random_secp_scalar(), true);
}

BitCommitments commit_bits(std::span<const std::uint8_t, 32> x) {
  BitCommitments out;
  out.ed.reserve(kSecretBits);
  out.secp.reserve(kSecretBits);

  ed25519::Scalar ed_balance = ed25519::Scalar::zero();
  for (std::size_t i = 0; i < msb_index; ++i) {
    out.ed.push_back(EdCommitment::from(secret_bit(x, i) != 0, i));
    ed_balance = ed_balance - out.ed.back().blinding;
  }
  out.ed.push_back(EdCommitment::from(secret_bit(x, msb_index) != 0, msb_index,
                                      std::move(ed_balance)));

  secp256k1::Scalar secp_balance = secp256k1::Scalar::zero();
  for (std::size_t i = 0; i < msb_index; ++i) {
    out.secp.push_back(SecpCommitment::from(secret_bit(x, i) != 0, i));
    secp_balance = secp_balance - out.secp.back().blinding.scalar();
  }
  auto last = secp256k1::NonZeroScalar::from(secp_balance);
  if (!last) diagnostics::panic("is zero");
  out.secp.push_back(SecpCommitment::from(secret_bit(x, msb_index) != 0,
                                          msb_index, std::move(*last)));
  return out;
}

}  // namespace crypto::dleq
