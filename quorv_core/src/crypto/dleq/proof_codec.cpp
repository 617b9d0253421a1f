// SPDX-License-Identifier: MIT
// The wire format of a proof (proof_codec.h): each field through the element
// codecs of consensus, in declared order.
#include "crypto/dleq/proof_codec.h"

namespace consensus {

namespace {

using crypto::dleq::BitRingSignature;
using crypto::dleq::DLEQProof;
using EdScalar = crypto::ed25519::Scalar;
using SecpScalar = crypto::secp256k1::NonZeroScalar;

// Runs `encode` for each field, adding up the bytes written; stops at the
// first error.
#define QUORV_TRY_ENCODE(total, expr)                        \
  do {                                                       \
    auto r_ = (expr);                                        \
    if (!r_) return util::Unexpected(std::move(r_).error()); \
    (total) += *r_;                                          \
  } while (0)

// Expands to three statements that leave both `var##_or` and `var` in the enclosing scope, so
// unlike the encode macro it can't be wrapped in do/while: it must stand in a braced block, with a
// new name for each use.
#define QUORV_TRY_DECODE(var, T, reader)                               \
  auto var##_or = Codec<T>::consensus_decode(reader);                  \
  if (!var##_or) return util::Unexpected(std::move(var##_or).error()); \
  T var = std::move(*var##_or)

}  // namespace

util::Result<std::size_t, diagnostics::IoError>
Codec<BitRingSignature>::consensus_encode(const BitRingSignature& v,
                                          Writer& w) {
  std::size_t n = 0;
  QUORV_TRY_ENCODE(n, Codec<EdScalar>::consensus_encode(v.ed_challenge_0, w));
  QUORV_TRY_ENCODE(n,
                   Codec<SecpScalar>::consensus_encode(v.secp_challenge_0, w));
  // Response 1 goes before response 0. The two have the same type and size, so swapping them on
  // one side only would still decode, but into a signature whose ring check fails.
  QUORV_TRY_ENCODE(n, Codec<EdScalar>::consensus_encode(v.ed_response_1, w));
  QUORV_TRY_ENCODE(n,
                   Codec<SecpScalar>::consensus_encode(v.secp_response_1, w));
  QUORV_TRY_ENCODE(n, Codec<EdScalar>::consensus_encode(v.ed_response_0, w));
  QUORV_TRY_ENCODE(n,
                   Codec<SecpScalar>::consensus_encode(v.secp_response_0, w));
  return n;
}

// The first error ends the read, so a partly filled signature is never returned.
util::Result<BitRingSignature, Error> Codec<BitRingSignature>::consensus_decode(
    Reader& r) {
  // Each scalar is read and checked before the next one is read.
  QUORV_TRY_DECODE(ed_challenge_0, EdScalar, r);
  QUORV_TRY_DECODE(secp_challenge_0, SecpScalar, r);
  QUORV_TRY_DECODE(ed_response_1, EdScalar, r);
  QUORV_TRY_DECODE(secp_response_1, SecpScalar, r);
  QUORV_TRY_DECODE(ed_response_0, EdScalar, r);
  QUORV_TRY_DECODE(secp_response_0, SecpScalar, r);
  // Filled by position, so the arguments must follow the declared order; the compiler can't catch
  // two exchanged Ed25519 responses.
  return BitRingSignature{
      std::move(ed_challenge_0), std::move(secp_challenge_0),
      std::move(ed_response_1),  std::move(secp_response_1),
      std::move(ed_response_0),  std::move(secp_response_0)};
}

// Returns the total over all five fields. With 252 entries per list: 8066 + 8318 + 48386 for the
// lists with their counts, then 64 + 64, giving 64898. On an error that total is dropped, though
// earlier fields have already gone to the writer.
util::Result<std::size_t, diagnostics::IoError>
Codec<DLEQProof>::consensus_encode(const DLEQProof& v, Writer& w) {
  std::size_t n = 0;
  // Without extra parentheses, decltype gives the member's declared type, not a const reference,
  // so the same codec is chosen here as in the decoder.
  QUORV_TRY_ENCODE(n, Codec<decltype(v.ed_commitments)>::consensus_encode(
                          v.ed_commitments, w));
  QUORV_TRY_ENCODE(n, Codec<decltype(v.secp_commitments)>::consensus_encode(
                          v.secp_commitments, w));
  QUORV_TRY_ENCODE(n, Codec<decltype(v.ring_signatures)>::consensus_encode(
                          v.ring_signatures, w));
  QUORV_TRY_ENCODE(n, Codec<decltype(v.pok_0)>::consensus_encode(v.pok_0, w));
  QUORV_TRY_ENCODE(n, Codec<decltype(v.pok_1)>::consensus_encode(v.pok_1, w));
  return n;
}

// Returns once pok_1 is read; whether input remains after it is left to the caller.
util::Result<DLEQProof, Error> Codec<DLEQProof>::consensus_decode(Reader& r) {
  QUORV_TRY_DECODE(ed_commitments, decltype(DLEQProof::ed_commitments), r);
  // No marker separates the sections: this list starts wherever the previous one ended, so a wrong
  // count shifts everything behind it.
  QUORV_TRY_DECODE(secp_commitments, decltype(DLEQProof::secp_commitments), r);
  QUORV_TRY_DECODE(ring_signatures, decltype(DLEQProof::ring_signatures), r);
  QUORV_TRY_DECODE(pok_0, decltype(DLEQProof::pok_0), r);
  QUORV_TRY_DECODE(pok_1, decltype(DLEQProof::pok_1), r);
  return DLEQProof{std::move(ed_commitments), std::move(secp_commitments),
                   std::move(ring_signatures), std::move(pok_0),
                   std::move(pok_1)};
}

#undef QUORV_TRY_ENCODE
#undef QUORV_TRY_DECODE

}  // namespace consensus
