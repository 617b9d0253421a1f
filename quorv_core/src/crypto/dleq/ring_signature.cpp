#include "crypto/dleq/ring_signature.h"

#include <algorithm>

#include "crypto/dleq/generators.h"
#include "crypto/hash/sha256.h"
#include "diagnostics/fatal.h"
#include "util/ct_check.h"

namespace crypto::dleq {

namespace {

using diagnostics::panic;
using SecpBytes = std::array<std::uint8_t, 33>;
using EdBytes = std::array<std::uint8_t, 32>;

constexpr const char* kUnwrapNone =
    "called `Option::unwrap()` on a `None` value";

// z·G_p − e·P, constant-time.
ed25519::Point ed_term(const ed25519::Scalar& z, const ed25519::Scalar& e,
                       const ed25519::Point& P) {
  return G_p_table().mul(z) - e * P;
}

// z·H_p − e·P, constant-time (but for a zero e, which is public).
secp256k1::MaybePoint secp_term(const secp256k1::Scalar& z,
                                const secp256k1::Scalar& e,
                                const secp256k1::Point& P) {
  return secp256k1::mul(z, H_p()) - secp256k1::mul(e, P);
}

// The compressed form of a term that must not be the point at infinity.
SecpBytes encode_term(const secp256k1::MaybePoint& term) {
  if (term.is_infinity()) panic("is zero");
  return term.point()->serialize_compressed();
}

// All ones when choice is 1, zero when it is 0, opaque to the optimiser.
std::uint8_t choice_mask(std::uint8_t choice) {
  std::uint8_t mask = static_cast<std::uint8_t>(0u - choice);
  __asm__("" : "+r"(mask));
  return mask;
}

// The compressed secp256k1 term z·H_p − e·P of member `member` (0: P = C,
// 1: P = C − 2^i·G). libsecp256k1's multiplier is constant-time in its scalar
// only, so the member's point never goes into it: both candidates come from
// public points, T0 = z·H_p − e·C and T1 = T0 + (e·2^i)·G, and the choice is
// made on their bytes. Stops with "is zero" if the chosen term is infinity.
SecpBytes secp_member_term(const secp256k1::Scalar& z,
                           const secp256k1::Scalar& e,
                           const secp256k1::Point& c, std::size_t index,
                           std::uint8_t member) {
  const secp256k1::MaybePoint t0 = secp_term(z, e, c);
  const secp256k1::MaybePoint t1 =
      t0 + secp256k1::mul_base(e * secp_weight(index).scalar());
  const std::uint8_t mask = choice_mask(member);
  const auto stop = static_cast<std::uint8_t>(
      (static_cast<std::uint8_t>(t0.is_infinity()) & ~mask) |
      (static_cast<std::uint8_t>(t1.is_infinity()) & mask));
  // Public: the outcome of an impossible event (a discrete-log relation).
  util::ct_declassify(&stop, sizeof stop);
  if (stop) panic("is zero");
  SecpBytes b0{}, b1{};
  if (!t0.is_infinity()) b0 = t0.point()->serialize_compressed();
  if (!t1.is_infinity()) b1 = t1.point()->serialize_compressed();
  SecpBytes out;
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::uint8_t>((b0[i] & ~mask) | (b1[i] & mask));
  return out;
}

}  // namespace

Digest ring_hash(std::span<const std::uint8_t, 32> c_ed,
                 std::span<const std::uint8_t, 33> c_secp,
                 std::span<const std::uint8_t, 32> t_ed,
                 std::span<const std::uint8_t, 33> t_secp) {
  std::array<std::uint8_t, 130> input{};
  auto out = std::copy(c_ed.begin(), c_ed.end(), input.begin());
  out = std::copy(c_secp.begin(), c_secp.end(), out);
  out = std::copy(t_ed.begin(), t_ed.end(), out);
  std::copy(t_secp.begin(), t_secp.end(), out);
  return hash::sha256(input);
}

ed25519::Scalar ed_challenge(const Digest& h) {
  return ed25519::Scalar::from_bytes_mod_order(h);
}

secp256k1::Scalar secp_challenge(const Digest& h) {
  return secp256k1::Scalar::from_bytes_reduced(h);
}

template <>
BitRingSignature BitRingSignature::from(
    std::tuple<std::size_t, bool, EdCommitment, SecpCommitment> input) {
  const std::size_t index = std::get<0>(input);
  const bool bit = std::get<1>(input);
  const EdCommitment& ed = std::get<2>(input);
  const SecpCommitment& secp = std::get<3>(input);
  // b selects the real member; s = 1 − b is simulated. Every step below runs
  // for both values of b alike; only selections depend on it.
  const std::uint8_t b = bit ? 1 : 0;

  if (!(EdCommitment::from(bit, index, ed.blinding).commitment ==
        ed.commitment))
    panic("incorrect pedersen commitment!");
  if (!(SecpCommitment::from(bit, index, secp.blinding).commitment ==
        secp.commitment))
    panic("incorrect pedersen commitment!");

  const EdBytes c_ed = ed.commitment.compress();
  const SecpBytes c_secp = secp.commitment.serialize_compressed();

  // Statement points: P0 = C, P1 = C − 2^i·base. P1 on secp256k1 is r·H_p for
  // a set bit, and infinity otherwise only if r·H_p = 2^i·G.
  const ed25519::Point& p0_ed = ed.commitment;
  const ed25519::Point p1_ed = ed.commitment - ed_weight_point(index);
  const secp256k1::Point& p0_secp = secp.commitment;
  const secp256k1::MaybePoint p1_secp_sum =
      secp256k1::MaybePoint(secp.commitment) - secp_weight_point(index);
  if (p1_secp_sum.is_infinity()) panic("is zero");

  // The nonces and the terms the real member's check reproduces.
  const ed25519::Scalar k_ed = random_ed_scalar();
  const secp256k1::NonZeroScalar k_secp = random_secp_scalar();
  const EdBytes a_ed = G_p_table().mul(k_ed).compress();
  // Public: the real member's Ed25519 term, which the ring check recomputes.
  util::ct_declassify(a_ed.data(), a_ed.size());
  const SecpBytes a_secp = encode_term(secp256k1::mul(k_secp.scalar(), H_p()));
  const Digest h_start = ring_hash(c_ed, c_secp, a_ed, a_secp);

  // The simulated member follows h_start in the ring. When b = 1 it is member
  // 0, whose secp256k1 challenge must not be zero.
  const ed25519::Scalar e_sim_ed = ed_challenge(h_start);
  const secp256k1::Scalar e_sim_secp = secp_challenge(h_start);
  if (b & static_cast<std::uint8_t>(e_sim_secp.is_zero())) panic("is zero");
  const ed25519::Scalar z_sim_ed = random_ed_scalar();
  const secp256k1::NonZeroScalar z_sim_secp = random_secp_scalar();
  const ed25519::Point p_sim_ed = ed25519::Point::select(p1_ed, p0_ed, b);
  const EdBytes t_sim_ed = ed_term(z_sim_ed, e_sim_ed, p_sim_ed).compress();
  // Public: the simulated member's Ed25519 term, which the ring check
  // recomputes.
  util::ct_declassify(t_sim_ed.data(), t_sim_ed.size());
  const SecpBytes t_sim_secp =
      secp_member_term(z_sim_secp.scalar(), e_sim_secp, p0_secp, index,
                       static_cast<std::uint8_t>(1 - b));
  // Public: the simulated member's secp256k1 term, which the ring check
  // recomputes.
  util::ct_declassify(t_sim_secp.data(), t_sim_secp.size());
  const Digest h_mid = ring_hash(c_ed, c_secp, t_sim_ed, t_sim_secp);

  // The real member closes the ring with its blindings. When b = 0 it is
  // member 0, whose secp256k1 challenge must not be zero.
  const ed25519::Scalar e_real_ed = ed_challenge(h_mid);
  const secp256k1::Scalar e_real_secp = secp_challenge(h_mid);
  if (static_cast<std::uint8_t>(1 - b) &
      static_cast<std::uint8_t>(e_real_secp.is_zero()))
    panic("is zero");
  const ed25519::Scalar z_real_ed = k_ed + e_real_ed * ed.blinding;
  const auto z_real_secp_or = secp256k1::NonZeroScalar::from(
      k_secp.scalar() + e_real_secp * secp.blinding.scalar());
  if (!z_real_secp_or) panic(bit ? kUnwrapNone : "is zero");
  const secp256k1::NonZeroScalar& z_real_secp = *z_real_secp_or;

  // Self-check: the real member's terms must reproduce the nonce terms.
  const ed25519::Point p_real_ed = ed25519::Point::select(p0_ed, p1_ed, b);
  const EdBytes t_real_ed = ed_term(z_real_ed, e_real_ed, p_real_ed).compress();
  // Public: the real member's Ed25519 term again (equal to a_ed).
  util::ct_declassify(t_real_ed.data(), t_real_ed.size());
  const SecpBytes t_real_secp =
      secp_member_term(z_real_secp.scalar(), e_real_secp, p0_secp, index, b);
  // Public: the real member's secp256k1 term again (equal to a_secp).
  util::ct_declassify(t_real_secp.data(), t_real_secp.size());
  if (t_real_ed != a_ed)
    panic(bit ? "term2 bit=1 should match" : "term2 bit=0 should match");
  if (t_real_secp != a_secp)
    panic(bit ? "term3 bit=1 should match" : "term3 bit=0 should match");
  if (ring_hash(c_ed, c_secp, t_real_ed, t_real_secp) != h_start)
    panic(bit ? "ring hash bit=1 should match"
              : "ring hash bit=0 should match");

  // Member 0 is the simulated one when b = 1, the real one when b = 0.
  return BitRingSignature{
      .ed_challenge_0 = ed25519::Scalar::select(e_real_ed, e_sim_ed, b),
      .secp_challenge_0 = diagnostics::unwrap(secp256k1::NonZeroScalar::from(
          secp256k1::Scalar::select(e_real_secp, e_sim_secp, b))),
      .ed_response_1 = ed25519::Scalar::select(z_sim_ed, z_real_ed, b),
      .secp_response_1 =
          secp256k1::NonZeroScalar::select(z_sim_secp, z_real_secp, b),
      .ed_response_0 = ed25519::Scalar::select(z_real_ed, z_sim_ed, b),
      .secp_response_0 =
          secp256k1::NonZeroScalar::select(z_real_secp, z_sim_secp, b),
  };
}

bool ring_check_vartime(std::size_t index, const ed25519::Point& c_ed,
                        const secp256k1::Point& c_secp,
                        const BitRingSignature& sig) {
  (void)secp_weight(index);  // the bound check on 2^i
  const EdBytes c_ed_bytes = c_ed.compress();
  const SecpBytes c_secp_bytes = c_secp.serialize_compressed();

  // Member 0, from the stored challenges.
  const ed25519::Point t0_ed = G_p_table().double_mul_vartime(
      sig.ed_response_0, sig.ed_challenge_0, -c_ed);
  const secp256k1::MaybePoint t0_secp =
      secp256k1::mul_vartime(sig.secp_response_0.scalar(), H_p()) -
      secp256k1::mul_vartime(sig.secp_challenge_0.scalar(), c_secp);
  if (t0_secp.is_infinity()) return false;
  const Digest h_mid = ring_hash(c_ed_bytes, c_secp_bytes, t0_ed.compress(),
                                 t0_secp.point()->serialize_compressed());

  // Member 1, from the challenges h_mid gives.
  const ed25519::Scalar e1_ed = ed_challenge(h_mid);
  const secp256k1::Scalar e1_secp = secp_challenge(h_mid);
  const ed25519::Point t1_ed = G_p_table().double_mul_vartime(
      sig.ed_response_1, e1_ed, ed_weight_point(index) - c_ed);
  const secp256k1::MaybePoint p1_secp =
      secp256k1::MaybePoint(c_secp) - secp_weight_point(index);
  secp256k1::MaybePoint t1_secp =
      secp256k1::mul_vartime(sig.secp_response_1.scalar(), H_p());
  if (!p1_secp.is_infinity())
    t1_secp = t1_secp - secp256k1::mul_vartime(e1_secp, *p1_secp.point());
  if (t1_secp.is_infinity()) return false;
  const Digest h_end = ring_hash(c_ed_bytes, c_secp_bytes, t1_ed.compress(),
                                 t1_secp.point()->serialize_compressed());

  if (!(ed_challenge(h_end) == sig.ed_challenge_0)) return false;
  return secp_challenge(h_end) == sig.secp_challenge_0.scalar();
}

}  // namespace crypto::dleq
