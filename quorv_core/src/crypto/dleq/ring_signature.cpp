// The per-bit ring signatures: creation in named phases over a batch of rings
// (openings, start, simulated member, real member, self-check, assembly), and
// the ring checks, computed together.
#include "crypto/dleq/ring_signature.h"

#include <algorithm>

#include "crypto/dleq/generators.h"
#include "crypto/ed25519/batch/batch.h"
#include "crypto/hash/sha256.h"
#include "crypto/secp256k1/batch/batch.h"
#include "crypto/secp256k1/batch_ct.h"
#include "diagnostics/fatal.h"
#include "util/ct_check.h"
#include "util/pages.h"
#include "util/secret.h"

namespace crypto::dleq {

namespace {

using diagnostics::panic;
using SecpBytes = std::array<std::uint8_t, 33>;
using EdBytes = std::array<std::uint8_t, 32>;

constexpr const char* kUnwrapNone =
    "called `Option::unwrap()` on a `None` value";

std::vector<EdBytes> compress_all(std::span<const ed25519::Point> points) {
  std::vector<EdBytes> out(points.size());
  ed25519::compress_batch(points, out);
  return out;
}

// Ed25519 terms the proof publishes (as hash inputs that the ring check
// recomputes from public data), compressed together.
std::vector<EdBytes> published_ed_terms(std::span<const ed25519::Point> terms) {
  std::vector<EdBytes> out = compress_all(terms);
  // Public: each is a term that the ring check recomputes.
  util::ct_declassify(out.data(), out.size() * sizeof(EdBytes));
  return out;
}

// The same for secp256k1 products; a term at infinity (which needs a
// discrete-logarithm relation between H_p and G) stops with "is zero".
std::vector<SecpBytes> published_secp_terms(
    std::vector<secp256k1::CtProduct>& products) {
  std::vector<SecpBytes> out;
  out.reserve(products.size());
  for (auto& p : products) {
    // Public: a term that the ring check recomputes.
    util::ct_declassify(&p, sizeof p);
    if (p.infinity != 0) panic("is zero");
    out.push_back(p.compressed());
  }
  return out;
}

std::vector<SecpBytes> serialize_all(std::span<const secp256k1::Point> points) {
  std::vector<SecpBytes> out;
  out.reserve(points.size());
  for (const auto& p : points) out.push_back(p.serialize_compressed());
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

// Ring creation, one phase per function over a batch of rings. b = bits[k]
// selects the real member of ring k; 1 - b is simulated. Every phase runs for
// both values of b alike; only selections depend on it. The products of each
// phase are computed for all rings together (shared inversions, batch tables).
namespace {

// The rings being made: their bits and commitments (with the blindings), and
// the commitments' encodings with which every ring hash starts.
struct RingBatch {
  std::size_t first_index;
  std::span<const std::uint8_t> bits;
  std::span<const EdCommitment> ed;
  std::span<const SecpCommitment> secp;
  std::vector<EdBytes> c_ed;
  std::vector<SecpBytes> c_secp;

  std::size_t size() const { return bits.size(); }
};

// The start of every ring: the real member's nonces, the terms they give
// (which its responses must reproduce) and the first ring hash.
struct RingStart {
  std::vector<ed25519::Scalar> k_ed;
  std::vector<secp256k1::Scalar> k_secp;
  std::vector<EdBytes> a_ed;
  std::vector<SecpBytes> a_secp;
  std::vector<Digest> h;
};

// One member of every ring: its challenges and responses.
struct Member {
  std::vector<ed25519::Scalar> e_ed;
  std::vector<secp256k1::Scalar> e_secp;
  std::vector<ed25519::Scalar> z_ed;
  std::vector<secp256k1::NonZeroScalar> z_secp;
};

// The simulated member and the terms its responses give, from which the
// second ring hash is formed.
struct SimulatedMember {
  Member member;
  std::vector<EdBytes> t_ed;
  std::vector<SecpBytes> t_secp;
};

// Openings: the commitments must open to their bit and index (recomputed by
// the rules of the commitments), before any randomness is drawn.
RingBatch open_commitments(std::size_t first_index,
                           std::span<const std::uint8_t> bits,
                           std::span<const EdCommitment> ed,
                           std::span<const SecpCommitment> secp) {
  const std::size_t n = bits.size();
  diagnostics::expect(ed.size() == n && secp.size() == n,
                      "ring_signatures_from: sizes differ");
  std::vector<ed25519::Scalar> r_ed;
  std::vector<secp256k1::NonZeroScalar> r_secp;
  r_ed.reserve(n);
  r_secp.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    r_ed.push_back(ed[k].blinding);
    r_secp.push_back(secp[k].blinding);
  }
  const std::vector<ed25519::Point> reopened_ed =
      ed_commitment_points(first_index, bits, r_ed);
  for (std::size_t k = 0; k < n; ++k)
    if (!(reopened_ed[k] == ed[k].commitment))
      panic("incorrect pedersen commitment!");
  const std::vector<secp256k1::Point> reopened =
      secp_commitment_points(first_index, bits, r_secp);
  for (std::size_t k = 0; k < n; ++k)
    if (!(reopened[k] == secp[k].commitment))
      panic("incorrect pedersen commitment!");

  std::vector<ed25519::Point> c_ed_points;
  std::vector<secp256k1::Point> c_secp_points;
  for (std::size_t k = 0; k < n; ++k) {
    c_ed_points.push_back(ed[k].commitment);
    c_secp_points.push_back(secp[k].commitment);
  }
  return RingBatch{first_index,
                   bits,
                   ed,
                   secp,
                   compress_all(c_ed_points),
                   serialize_all(c_secp_points)};
}

// Start: the nonces, and the terms that the real member's check reproduces.
RingStart start_rings(const RingBatch& batch) {
  const std::size_t n = batch.size();
  RingStart start;
  for (std::size_t k = 0; k < n; ++k) {
    start.k_ed.push_back(random_ed_scalar());
    start.k_secp.push_back(random_secp_scalar().scalar());
  }
  std::vector<ed25519::Point> terms(n);
  ed25519::Batch::mul_ct(G_p_table(), start.k_ed, terms);
  start.a_ed = published_ed_terms(terms);
  std::vector<secp256k1::CtProduct> products(n);
  secp256k1::Batch::mul_ct(H_p_table(), start.k_secp, products);
  start.a_secp = published_secp_terms(products);
  start.h.resize(n);
  for (std::size_t k = 0; k < n; ++k)
    start.h[k] = ring_hash(batch.c_ed[k], batch.c_secp[k], start.a_ed[k],
                           start.a_secp[k]);
  return start;
}

// The simulated member follows the start in the ring. When b = 1 it is member
// 0, whose secp256k1 challenge must not be zero. Its statement point is
// P = r·G_p + (2b - 1)·2^i·B (C itself for b = 1, C - 2^i·B for b = 0), so
// its term z·G_p - e·P is (z - e·r)·G_p ∓ (e·2^i)·B: two fixed-base
// products, and the sign a selection. Likewise on secp256k1 with H_p, G.
SimulatedMember simulate_member(const RingBatch& batch,
                                const RingStart& start) {
  const std::size_t n = batch.size();
  SimulatedMember sim;
  Member& m = sim.member;
  std::vector<ed25519::Scalar> u_ed, v_ed;
  std::vector<secp256k1::Scalar> u_secp, v_secp;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = batch.first_index + k;
    const std::uint8_t b = batch.bits[k];
    m.e_ed.push_back(ed_challenge(start.h[k]));
    m.e_secp.push_back(secp_challenge(start.h[k]));
    if (b & static_cast<std::uint8_t>(m.e_secp[k].is_zero())) panic("is zero");
    m.z_ed.push_back(random_ed_scalar());
    m.z_secp.push_back(random_secp_scalar());
    u_ed.push_back(m.z_ed[k] - m.e_ed[k] * batch.ed[k].blinding);
    v_ed.push_back(m.e_ed[k] * ed_weight(i));
    u_secp.push_back(m.z_secp[k].scalar() -
                     m.e_secp[k] * batch.secp[k].blinding.scalar());
    const secp256k1::Scalar v0 = m.e_secp[k] * secp_weight(i).scalar();
    v_secp.push_back(secp256k1::Scalar::select(v0, -v0, b));
  }
  // u·G_p alone would tell the bit (it is the published term plus or minus
  // the public v·B): it is wiped when it dies.
  util::SecretBuffer<ed25519::Point> u(n);
  std::vector<ed25519::Point> v(n), terms(n);
  ed25519::Batch::mul_ct(G_p_table(), u_ed, u.span());
  ed25519::Batch::mul_ct(ed25519::Batch::generator_ct(), v_ed, v);
  for (std::size_t k = 0; k < n; ++k)
    terms[k] = ed25519::Point::select(u[k] + v[k], u[k] - v[k], batch.bits[k]);
  sim.t_ed = published_ed_terms(terms);
  std::vector<secp256k1::CtProduct> products(n);
  secp256k1::Batch::mul2_ct(H_p_table(), u_secp,
                            secp256k1::Batch::generator_ct(), v_secp, products);
  sim.t_secp = published_secp_terms(products);
  return sim;
}

// The real member closes the ring with its blindings. When b = 0 it is
// member 0, whose secp256k1 challenge must not be zero.
Member real_member(const RingBatch& batch, const RingStart& start,
                   const SimulatedMember& sim) {
  const std::size_t n = batch.size();
  Member m;
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint8_t b = batch.bits[k];
    const Digest h_mid =
        ring_hash(batch.c_ed[k], batch.c_secp[k], sim.t_ed[k], sim.t_secp[k]);
    m.e_ed.push_back(ed_challenge(h_mid));
    m.e_secp.push_back(secp_challenge(h_mid));
    if (static_cast<std::uint8_t>(1 - b) &
        static_cast<std::uint8_t>(m.e_secp[k].is_zero()))
      panic("is zero");
    m.z_ed.push_back(start.k_ed[k] + m.e_ed[k] * batch.ed[k].blinding);
    auto z = secp256k1::NonZeroScalar::from(
        start.k_secp[k] + m.e_secp[k] * batch.secp[k].blinding.scalar());
    if (!z) panic(b ? kUnwrapNone : "is zero");
    m.z_secp.push_back(*z);
  }
  return m;
}

// Self-check: the real member's terms, recomputed from the final responses
// and challenges, must reproduce the nonce terms. Its statement point is
// r·G_p (r·H_p), which the openings established, so the term z·G_p - e·P is
// (z - e·r)·G_p.
void check_real_member(const RingBatch& batch, const RingStart& start,
                       const Member& real) {
  const std::size_t n = batch.size();
  std::vector<ed25519::Point> terms(n);
  std::vector<ed25519::Scalar> u_ed(n);
  std::vector<secp256k1::Scalar> u_secp(n);
  for (std::size_t k = 0; k < n; ++k) {
    u_ed[k] = real.z_ed[k] - real.e_ed[k] * batch.ed[k].blinding;
    u_secp[k] = real.z_secp[k].scalar() -
                real.e_secp[k] * batch.secp[k].blinding.scalar();
  }
  ed25519::Batch::mul_ct(G_p_table(), u_ed, terms);
  const std::vector<EdBytes> t_ed = published_ed_terms(terms);
  std::vector<secp256k1::CtProduct> products(n);
  secp256k1::Batch::mul_ct(H_p_table(), u_secp, products);
  const std::vector<SecpBytes> t_secp = published_secp_terms(products);
  for (std::size_t k = 0; k < n; ++k) {
    const bool bit = batch.bits[k] != 0;
    if (t_ed[k] != start.a_ed[k])
      panic(bit ? "term2 bit=1 should match" : "term2 bit=0 should match");
    if (t_secp[k] != start.a_secp[k])
      panic(bit ? "term3 bit=1 should match" : "term3 bit=0 should match");
    if (ring_hash(batch.c_ed[k], batch.c_secp[k], t_ed[k], t_secp[k]) !=
        start.h[k])
      panic(bit ? "ring hash bit=1 should match"
                : "ring hash bit=0 should match");
  }
}

// Assembly: member 0 is the simulated one when b = 1, the real one when
// b = 0.
std::vector<BitRingSignature> assemble(const RingBatch& batch,
                                       const Member& sim, const Member& real) {
  const std::size_t n = batch.size();
  std::vector<BitRingSignature> out;
  out.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint8_t b = batch.bits[k];
    out.push_back(BitRingSignature{
        .ed_challenge_0 = ed25519::Scalar::select(real.e_ed[k], sim.e_ed[k], b),
        .secp_challenge_0 = diagnostics::unwrap(secp256k1::NonZeroScalar::from(
            secp256k1::Scalar::select(real.e_secp[k], sim.e_secp[k], b))),
        .ed_response_1 = ed25519::Scalar::select(sim.z_ed[k], real.z_ed[k], b),
        .secp_response_1 =
            secp256k1::NonZeroScalar::select(sim.z_secp[k], real.z_secp[k], b),
        .ed_response_0 = ed25519::Scalar::select(real.z_ed[k], sim.z_ed[k], b),
        .secp_response_0 =
            secp256k1::NonZeroScalar::select(real.z_secp[k], sim.z_secp[k], b),
    });
  }
  return out;
}

}  // namespace

std::vector<BitRingSignature> ring_signatures_from(
    std::size_t first_index, std::span<const std::uint8_t> bits,
    std::span<const EdCommitment> ed, std::span<const SecpCommitment> secp) {
  const RingBatch batch = open_commitments(first_index, bits, ed, secp);
  const RingStart start = start_rings(batch);
  const SimulatedMember sim = simulate_member(batch, start);
  const Member real = real_member(batch, start, sim);
  check_real_member(batch, start, real);
  return assemble(batch, sim.member, real);
}

template <>
BitRingSignature BitRingSignature::from(
    std::tuple<std::size_t, bool, EdCommitment, SecpCommitment> input) {
  const std::uint8_t bit = std::get<1>(input) ? 1 : 0;
  return ring_signatures_from(std::get<0>(input), std::span(&bit, 1),
                              std::span(&std::get<2>(input), 1),
                              std::span(&std::get<3>(input), 1))[0];
}

std::optional<std::size_t> first_failing_ring_vartime(
    std::size_t first_index, std::span<const ed25519::Point> c_ed,
    std::span<const secp256k1::Point> c_secp,
    std::span<const BitRingSignature> signatures) {
  const std::vector<EdBytes> c_ed_bytes = compress_all(c_ed);
  return first_failing_ring_vartime(first_index, c_ed, c_ed_bytes, c_secp,
                                    signatures);
}

std::optional<std::size_t> first_failing_ring_vartime(
    std::size_t first_index, std::span<const ed25519::Point> c_ed,
    std::span<const EdBytes> c_ed_bytes,
    std::span<const secp256k1::Point> c_secp,
    std::span<const BitRingSignature> signatures) {
  const std::size_t n = c_ed.size();
  diagnostics::expect(
      c_ed_bytes.size() == n && c_secp.size() == n && signatures.size() == n,
      "first_failing_ring_vartime: sizes differ");
  for (std::size_t k = 0; k < n; ++k)
    (void)secp_weight(first_index + k);  // the bound check on 2^i
  const std::vector<SecpBytes> c_secp_bytes = serialize_all(c_secp);
  // Both curves' tables of the commitments live in one arena, so that they
  // share its huge pages.
  util::PageArena arena(secp256k1::PointTables::room(n) +
                        ed25519::PointTables::room(n));
  // C_i takes part in both members' secp256k1 terms: its tables are shared.
  const secp256k1::PointTables c_tables(c_secp, &arena);
  std::vector<bool> failed(n, false);

  // −C_i likewise takes part in both members' Ed25519 terms (the point, not
  // the scalar, is negated: C may carry torsion).
  std::vector<ed25519::Point> minus_c(n);
  for (std::size_t k = 0; k < n; ++k) minus_c[k] = -c_ed[k];
  const ed25519::PointTables minus_c_ed(minus_c, &arena);

  // Member 0, from the stored challenges: T0 = z0·G_p + e0·(−C) and
  // z0·H_p − e0·C.
  std::vector<ed25519::Point> terms(n);
  std::vector<ed25519::Scalar> z_ed(n), e_ed(n), w_ed(n);
  std::vector<secp256k1::Scalar> z(n), e(n), w(n);
  for (std::size_t k = 0; k < n; ++k) {
    const BitRingSignature& sig = signatures[k];
    z_ed[k] = sig.ed_response_0;
    e_ed[k] = sig.ed_challenge_0;
    z[k] = sig.secp_response_0.scalar();
    e[k] = -sig.secp_challenge_0.scalar();
  }
  ed25519::Batch::lincomb_vartime(G_p_vartime_table(), z_ed, minus_c_ed, e_ed,
                                  terms);
  const std::vector<EdBytes> t0_ed = compress_all(terms);
  std::vector<std::optional<secp256k1::Compressed>> t_secp(n);
  secp256k1::Batch::lincomb_vartime(H_p_vartime_table(), z, c_tables, e,
                                    t_secp);

  // Member 1, from the challenges h_mid gives: z1·G_p + e1·(2^i·B − C) =
  // z1·G_p + (e1·2^i)·B + e1·(−C) (B has order l, so e1·2^i may be reduced)
  // and z1·H_p − e1·(C − 2^i·G) = z1·H_p + (e1·2^i)·G − e1·C.
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = first_index + k;
    const BitRingSignature& sig = signatures[k];
    Digest h_mid{};
    if (t_secp[k]) {
      h_mid = ring_hash(c_ed_bytes[k], c_secp_bytes[k], t0_ed[k], *t_secp[k]);
    } else {
      failed[k] = true;  // no encoding at infinity
    }
    e_ed[k] = ed_challenge(h_mid);
    z_ed[k] = sig.ed_response_1;
    w_ed[k] = e_ed[k] * ed_weight(i);
    const secp256k1::Scalar e1 = secp_challenge(h_mid);
    z[k] = sig.secp_response_1.scalar();
    e[k] = -e1;
    w[k] = e1 * secp_weight(i).scalar();
  }
  ed25519::Batch::lincomb_vartime(G_p_vartime_table(), z_ed,
                                  ed25519::Batch::generator_vartime(), w_ed,
                                  minus_c_ed, e_ed, terms);
  const std::vector<EdBytes> t1_ed = compress_all(terms);
  secp256k1::Batch::lincomb_vartime(H_p_vartime_table(), z,
                                    secp256k1::Batch::generator_vartime(), w,
                                    c_tables, e, t_secp);

  for (std::size_t k = 0; k < n; ++k) {
    if (failed[k] || !t_secp[k]) return k;
    const Digest h_end =
        ring_hash(c_ed_bytes[k], c_secp_bytes[k], t1_ed[k], *t_secp[k]);
    // The Ed25519 challenge is compared first, then the secp256k1 one.
    if (!(ed_challenge(h_end) == signatures[k].ed_challenge_0)) return k;
    if (!(secp_challenge(h_end) == signatures[k].secp_challenge_0.scalar()))
      return k;
  }
  return std::nullopt;
}

bool ring_check_vartime(std::size_t index, const ed25519::Point& c_ed,
                        const secp256k1::Point& c_secp,
                        const BitRingSignature& sig) {
  return !first_failing_ring_vartime(index, std::span(&c_ed, 1),
                                     std::span(&c_secp, 1), std::span(&sig, 1))
              .has_value();
}

}  // namespace crypto::dleq
