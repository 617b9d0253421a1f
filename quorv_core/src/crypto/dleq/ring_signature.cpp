// SPDX-License-Identifier: MIT
// The per-bit ring signatures: creation in named phases over a batch of rings
// (openings, start, simulated member, real member, self-check, assembly), and
// the ring checks, computed together.
#include "crypto/dleq/ring_signature.h"

#include <algorithm>

#include "crypto/dleq/generators.h"
#include "crypto/dleq/groups.h"
#include "crypto/ed25519/batch/batch.h"
#include "crypto/hash/sha256.h"
#include "crypto/secp256k1/batch/batch.h"
#include "diagnostics/fatal.h"
#include "diagnostics/texts.h"
#include "util/ct_check.h"
#include "util/pages.h"
#include "util/secret.h"

namespace crypto::dleq {

namespace {

using diagnostics::panic;

using diagnostics::texts::kUnwrapNone;
namespace texts = diagnostics::texts;

template <class G>
using CommitmentOf = PedersenCommitment<typename G::Point, typename G::Held>;

// The encodings of one group's points.
template <class G>
std::vector<typename G::Bytes> encodings_of(
    std::span<const typename G::Point> points) {
  std::vector<typename G::Bytes> out(points.size());
  G::Batch::compress_batch(points, out);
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
// phase are computed for all rings together (shared inversions, batch tables),
// each group's by the same template over EdGroup and SecpGroup (groups.h).
namespace {

// One group's commitments (with the blindings) and their encodings, with
// which every ring hash starts.
template <class G>
struct Opened {
  std::span<const CommitmentOf<G>> commitments;
  std::vector<typename G::Bytes> encodings;

  std::vector<typename G::Held> blindings() const {
    std::vector<typename G::Held> r;
    r.reserve(commitments.size());
    for (const auto& c : commitments) r.push_back(c.blinding);
    return r;
  }
};

// The rings being made: their bits and both groups' commitments.
struct RingBatch {
  std::size_t first_index;
  std::span<const std::uint8_t> bits;
  Opened<EdGroup> ed;
  Opened<SecpGroup> secp;

  std::size_t size() const { return bits.size(); }
};

// Openings of one group: the commitments must open to their bit and index
// (recomputed by the rules of the commitments).
template <class G>
Opened<G> open(std::size_t first_index, std::span<const std::uint8_t> bits,
               std::span<const CommitmentOf<G>> commitments) {
  Opened<G> opened{commitments, {}};
  const std::vector<typename G::Point> reopened =
      G::reopen(first_index, bits, opened.blindings());
  std::vector<typename G::Point> points;
  points.reserve(commitments.size());
  for (std::size_t k = 0; k < commitments.size(); ++k) {
    if (!(reopened[k] == commitments[k].commitment))
      panic(texts::kIncorrectCommitment);
    points.push_back(commitments[k].commitment);
  }
  opened.encodings = encodings_of<G>(points);
  return opened;
}

// u[k]·A for the group's alternate generator A, published.
template <class G>
std::vector<typename G::Bytes> alternate_terms(
    std::span<const typename G::Scalar> u) {
  std::vector<typename G::Batch::Product> products(u.size());
  G::Batch::mul_ct(G::alternate_ct(), u, products);
  return G::published(products);
}

// One group's nonces and the terms they give (which the real member's
// responses must reproduce).
template <class G>
struct Nonces {
  std::vector<typename G::Scalar> k;
  std::vector<typename G::Bytes> terms;
};

// The start of every ring: the real member's nonces and the first ring hash.
struct RingStart {
  Nonces<EdGroup> ed;
  Nonces<SecpGroup> secp;
  std::vector<Digest> h;
};

// One member of every ring on one group: its challenges and responses.
template <class G>
struct Responses {
  std::vector<typename G::Scalar> e;
  std::vector<typename G::Held> z;
};

struct Member {
  Responses<EdGroup> ed;
  Responses<SecpGroup> secp;
};

// The simulated member and the terms its responses give, from which the
// second ring hash is formed.
struct SimulatedMember {
  Member member;
  std::vector<EdGroup::Bytes> t_ed;
  std::vector<SecpGroup::Bytes> t_secp;
};

// Openings, before any randomness is drawn.
RingBatch open_commitments(std::size_t first_index,
                           std::span<const std::uint8_t> bits,
                           std::span<const EdCommitment> ed,
                           std::span<const SecpCommitment> secp) {
  const std::size_t n = bits.size();
  diagnostics::expect(ed.size() == n && secp.size() == n,
                      "ring_signatures_from: sizes differ");
  Opened<EdGroup> ed_opened = open<EdGroup>(first_index, bits, ed);
  Opened<SecpGroup> secp_opened = open<SecpGroup>(first_index, bits, secp);
  return RingBatch{first_index, bits, std::move(ed_opened),
                   std::move(secp_opened)};
}

// Start: the nonces, and the terms that the real member's check reproduces.
RingStart start_rings(const RingBatch& batch) {
  const std::size_t n = batch.size();
  RingStart start;
  for (std::size_t k = 0; k < n; ++k) {
    start.ed.k.push_back(random_ed_scalar());
    start.secp.k.push_back(random_secp_scalar().scalar());
  }
  start.ed.terms = alternate_terms<EdGroup>(start.ed.k);
  start.secp.terms = alternate_terms<SecpGroup>(start.secp.k);
  start.h.resize(n);
  for (std::size_t k = 0; k < n; ++k)
    start.h[k] = ring_hash(batch.ed.encodings[k], batch.secp.encodings[k],
                           start.ed.terms[k], start.secp.terms[k]);
  return start;
}

// The simulated member's term on one group. Its statement point is
// P = r·A + (2b - 1)·2^i·W (C itself for b = 1, C - 2^i·W for b = 0), so its
// term z·A - e·P is (z - e·r)·A + (∓e·2^i)·W: one batch of double products,
// the sign a selection.
template <class G>
std::vector<typename G::Bytes> simulated_terms(const RingBatch& batch,
                                               const Opened<G>& opened,
                                               const Responses<G>& m) {
  const std::size_t n = batch.size();
  std::vector<typename G::Scalar> u(n), v(n);
  for (std::size_t k = 0; k < n; ++k) {
    u[k] =
        G::scalar(m.z[k]) - m.e[k] * G::scalar(opened.commitments[k].blinding);
    const typename G::Scalar v0 = m.e[k] * G::weight(batch.first_index + k);
    v[k] = G::Scalar::select(v0, -v0, batch.bits[k]);
  }
  // u·A alone would tell the bit (it is the published term plus or minus
  // the public v·W): it stays inside the batch product.
  std::vector<typename G::Batch::Product> products(n);
  G::Batch::mul2_ct(G::alternate_ct(), u, G::Batch::generator_ct(), v,
                    products);
  return G::published(products);
}

// The simulated member follows the start in the ring. When b = 1 it is member
// 0, whose secp256k1 challenge must not be zero.
SimulatedMember simulate_member(const RingBatch& batch,
                                const RingStart& start) {
  const std::size_t n = batch.size();
  SimulatedMember sim;
  Member& m = sim.member;
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint8_t b = batch.bits[k];
    m.ed.e.push_back(ed_challenge(start.h[k]));
    m.secp.e.push_back(secp_challenge(start.h[k]));
    if (b & static_cast<std::uint8_t>(m.secp.e[k].is_zero()))
      panic(texts::kIsZero);
    m.ed.z.push_back(random_ed_scalar());
    m.secp.z.push_back(random_secp_scalar());
  }
  sim.t_ed = simulated_terms<EdGroup>(batch, batch.ed, m.ed);
  sim.t_secp = simulated_terms<SecpGroup>(batch, batch.secp, m.secp);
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
        ring_hash(batch.ed.encodings[k], batch.secp.encodings[k], sim.t_ed[k],
                  sim.t_secp[k]);
    m.ed.e.push_back(ed_challenge(h_mid));
    m.secp.e.push_back(secp_challenge(h_mid));
    if (static_cast<std::uint8_t>(1 - b) &
        static_cast<std::uint8_t>(m.secp.e[k].is_zero()))
      panic(texts::kIsZero);
    m.ed.z.push_back(start.ed.k[k] +
                     m.ed.e[k] * batch.ed.commitments[k].blinding);
    auto z = secp256k1::NonZeroScalar::from(
        start.secp.k[k] +
        m.secp.e[k] * batch.secp.commitments[k].blinding.scalar());
    if (!z) panic(b ? kUnwrapNone : texts::kIsZero);
    m.secp.z.push_back(*z);
  }
  return m;
}

// The real member's term on one group, recomputed from its final response
// and challenge. Its statement point is r·A, which the openings established,
// so the term z·A - e·P is (z - e·r)·A.
template <class G>
std::vector<typename G::Bytes> real_terms(const Opened<G>& opened,
                                          const Responses<G>& real) {
  const std::size_t n = real.z.size();
  std::vector<typename G::Scalar> u(n);
  for (std::size_t k = 0; k < n; ++k)
    u[k] = G::scalar(real.z[k]) -
           real.e[k] * G::scalar(opened.commitments[k].blinding);
  return alternate_terms<G>(u);
}

// Self-check: the real member's terms must reproduce the nonce terms.
void check_real_member(const RingBatch& batch, const RingStart& start,
                       const Member& real) {
  const std::vector<EdGroup::Bytes> t_ed =
      real_terms<EdGroup>(batch.ed, real.ed);
  const std::vector<SecpGroup::Bytes> t_secp =
      real_terms<SecpGroup>(batch.secp, real.secp);
  for (std::size_t k = 0; k < batch.size(); ++k) {
    const bool bit = batch.bits[k] != 0;
    if (t_ed[k] != start.ed.terms[k]) panic(texts::kTerm2Mismatch[bit]);
    if (t_secp[k] != start.secp.terms[k]) panic(texts::kTerm3Mismatch[bit]);
    if (ring_hash(batch.ed.encodings[k], batch.secp.encodings[k], t_ed[k],
                  t_secp[k]) != start.h[k])
      panic(texts::kRingHashMismatch[bit]);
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
    secp256k1::Scalar secp_challenge_0 =
        secp256k1::Scalar::select(real.secp.e[k], sim.secp.e[k], b);
    // Public: the proof publishes it (and member 0's challenge is never
    // zero: both members' checks above exclude it).
    util::ct_declassify(&secp_challenge_0, sizeof secp_challenge_0);
    out.push_back(BitRingSignature{
        .ed_challenge_0 = ed25519::Scalar::select(real.ed.e[k], sim.ed.e[k], b),
        .secp_challenge_0 = diagnostics::unwrap(
            secp256k1::NonZeroScalar::from(secp_challenge_0)),
        .ed_response_1 = ed25519::Scalar::select(sim.ed.z[k], real.ed.z[k], b),
        .secp_response_1 =
            secp256k1::NonZeroScalar::select(sim.secp.z[k], real.secp.z[k], b),
        .ed_response_0 = ed25519::Scalar::select(real.ed.z[k], sim.ed.z[k], b),
        .secp_response_0 =
            secp256k1::NonZeroScalar::select(real.secp.z[k], sim.secp.z[k], b),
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

// The ring checks, each group's terms by the same templates. Both members'
// terms take −C (the point, not the scalar, is negated: an Ed25519 C may
// carry torsion), so one table of −C per commitment serves both.
namespace {

template <class G>
using Terms = std::vector<std::optional<typename G::Bytes>>;

// Member 0 on one group, from the stored challenges: z0·A + e0·(−C).
template <class G>
Terms<G> first_member_terms(const typename G::Batch::PointTables& minus_c,
                            std::span<const BitRingSignature> signatures) {
  const std::size_t n = signatures.size();
  std::vector<typename G::Scalar> z(n), e(n);
  for (std::size_t k = 0; k < n; ++k) {
    z[k] = G::response_0(signatures[k]);
    e[k] = G::challenge_0(signatures[k]);
  }
  std::vector<typename G::Batch::Term> terms(n);
  G::Batch::lincomb_vartime(G::alternate_vartime(), z, minus_c, e, terms);
  return G::encoded(std::move(terms));
}

// Member 1 on one group, from the challenges h_mid gives: z1·A + e1·(2^i·W −
// C) = z1·A + (e1·2^i)·W + e1·(−C) (W has the group's prime order, so e1·2^i
// may be reduced).
template <class G>
Terms<G> second_member_terms(std::size_t first_index,
                             const typename G::Batch::PointTables& minus_c,
                             std::span<const BitRingSignature> signatures,
                             std::span<const Digest> h_mid) {
  const std::size_t n = signatures.size();
  std::vector<typename G::Scalar> z(n), e(n), w(n);
  for (std::size_t k = 0; k < n; ++k) {
    e[k] = G::challenge(h_mid[k]);
    z[k] = G::response_1(signatures[k]);
    w[k] = e[k] * G::weight(first_index + k);
  }
  std::vector<typename G::Batch::Term> terms(n);
  G::Batch::lincomb_vartime(G::alternate_vartime(), z,
                            G::Batch::generator_vartime(), w, minus_c, e,
                            terms);
  return G::encoded(std::move(terms));
}

template <class G>
std::vector<typename G::Point> negated(std::span<const typename G::Point> c) {
  std::vector<typename G::Point> out;
  out.reserve(c.size());
  for (const auto& p : c) out.push_back(G::negated(p));
  return out;
}

}  // namespace

std::optional<std::size_t> first_failing_ring_vartime(
    std::size_t first_index, std::span<const ed25519::Point> c_ed,
    std::span<const secp256k1::Point> c_secp,
    std::span<const BitRingSignature> signatures) {
  const std::vector<EdGroup::Bytes> c_ed_bytes = encodings_of<EdGroup>(c_ed);
  return first_failing_ring_vartime(first_index, c_ed, c_ed_bytes, c_secp,
                                    signatures);
}

std::optional<std::size_t> first_failing_ring_vartime(
    std::size_t first_index, std::span<const ed25519::Point> c_ed,
    std::span<const EdGroup::Bytes> c_ed_bytes,
    std::span<const secp256k1::Point> c_secp,
    std::span<const BitRingSignature> signatures) {
  const std::size_t n = c_ed.size();
  diagnostics::expect(
      c_ed_bytes.size() == n && c_secp.size() == n && signatures.size() == n,
      "first_failing_ring_vartime: sizes differ");
  for (std::size_t k = 0; k < n; ++k) SecpGroup::check_weight(first_index + k);
  const std::vector<SecpGroup::Bytes> c_secp_bytes =
      encodings_of<SecpGroup>(c_secp);
  // Both groups' tables of the commitments live in one arena, so that they
  // share its huge pages.
  util::PageArena arena(secp256k1::PointTables::room(n) +
                        ed25519::PointTables::room(n));
  const secp256k1::PointTables minus_c_secp(negated<SecpGroup>(c_secp), &arena);
  const ed25519::PointTables minus_c_ed(negated<EdGroup>(c_ed), &arena);

  const Terms<EdGroup> t0_ed =
      first_member_terms<EdGroup>(minus_c_ed, signatures);
  const Terms<SecpGroup> t0_secp =
      first_member_terms<SecpGroup>(minus_c_secp, signatures);
  std::vector<Digest> h_mid(n);
  std::vector<bool> failed(n, false);
  for (std::size_t k = 0; k < n; ++k) {
    if (t0_ed[k] && t0_secp[k])
      h_mid[k] =
          ring_hash(c_ed_bytes[k], c_secp_bytes[k], *t0_ed[k], *t0_secp[k]);
    else
      failed[k] = true;  // no encoding at infinity
  }
  const Terms<EdGroup> t1_ed =
      second_member_terms<EdGroup>(first_index, minus_c_ed, signatures, h_mid);
  const Terms<SecpGroup> t1_secp = second_member_terms<SecpGroup>(
      first_index, minus_c_secp, signatures, h_mid);

  for (std::size_t k = 0; k < n; ++k) {
    if (failed[k] || !t1_ed[k] || !t1_secp[k]) return k;
    const Digest h_end =
        ring_hash(c_ed_bytes[k], c_secp_bytes[k], *t1_ed[k], *t1_secp[k]);
    // The Ed25519 challenge is compared first, then the secp256k1 one.
    if (!(EdGroup::challenge(h_end) == EdGroup::challenge_0(signatures[k])))
      return k;
    if (!(SecpGroup::challenge(h_end) == SecpGroup::challenge_0(signatures[k])))
      return k;
  }
  return std::nullopt;
}

}  // namespace crypto::dleq
