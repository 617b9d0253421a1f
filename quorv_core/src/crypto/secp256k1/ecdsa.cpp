// SPDX-License-Identifier: MIT
// ECDSA of ecdsa.h through libsecp256k1: synthetic nonces, signing, and
// verification of plain (high or low s) signatures.
#include "crypto/secp256k1/ecdsa.h"

#include <cstring>
#include <string_view>

#include "crypto/hash/sha256.h"
#include "crypto/random/thread_rng.h"
#include "crypto/secp256k1/context.h"
#include "crypto/secp256k1/pubkey.h"
#include "diagnostics/fatal.h"
#include "diagnostics/texts.h"
#include "util/ct_check.h"
#include "util/secret.h"

namespace crypto::secp256k1 {

using detail::context;

namespace {

using Bytes32 = std::array<std::uint8_t, 32>;

// The tag of our synthetic ECDSA nonces; it only needs to be fixed and ours.
constexpr std::string_view kAuxTag = "quorv/secp256k1/ecdsa/aux";
constexpr std::string_view kNonceTag = "quorv/secp256k1/ecdsa/nonce";

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// BIP-340 style: SHA256(SHA256(tag) ‖ SHA256(tag) ‖ ...). The prefix is
// hashed at each signature (four compressions, well under a microsecond)
// rather than kept in a function-local static, whose first-use guard a fork
// could copy while another thread holds it.
crypto::hash::Sha256 tagged(std::string_view tag) {
  const Bytes32 t = crypto::hash::sha256(bytes_of(tag));
  crypto::hash::Sha256 h;
  h.update(t).update(t);
  return h;
}

// libsecp256k1 calls this with attempt = 0, 1, ... until the nonce is a
// valid scalar that yields non-zero r and s; `data` points to the 32 fresh
// auxiliary bytes of this signature.
int synthetic_nonce(unsigned char* nonce32, const unsigned char* msg32,
                    const unsigned char* key32, const unsigned char*,
                    void* data, unsigned int attempt) {
  const crypto::hash::Sha256 aux_prefix = tagged(kAuxTag);
  const crypto::hash::Sha256 nonce_prefix = tagged(kNonceTag);
  const std::span<const std::uint8_t, 32> aux(
      static_cast<const std::uint8_t*>(data), 32);
  // t = key XOR H_aux(aux): the key never enters a hash unmasked.
  util::Secret<Bytes32> t(
      crypto::hash::Sha256(aux_prefix).update(aux).finalize());
  for (std::size_t i = 0; i < t->size(); ++i) (*t)[i] ^= key32[i];
  const std::array<std::uint8_t, 4> counter = {
      static_cast<std::uint8_t>(attempt),
      static_cast<std::uint8_t>(attempt >> 8),
      static_cast<std::uint8_t>(attempt >> 16),
      static_cast<std::uint8_t>(attempt >> 24)};
  const util::Secret<Bytes32> nonce(
      crypto::hash::Sha256(nonce_prefix)
          .update(*t)
          .update(std::span<const std::uint8_t>(msg32, 32))
          .update(counter)
          .finalize());
  std::memcpy(nonce32, nonce->data(), nonce->size());
  return 1;
}

}  // namespace

Signature ecdsa_sign(std::span<const std::uint8_t, 32> msg_hash,
                     const NonZeroScalar& key) {
  util::Secret<Bytes32> aux;
  crypto::random::thread_rng().fill(*aux);
  const util::Secret<Bytes32> seckey(key.to_bytes());
  secp256k1_ecdsa_signature sig;
  const int ok =
      secp256k1_ecdsa_sign(detail::signing_context(), &sig, msg_hash.data(),
                           seckey->data(), synthetic_nonce, aux->data());
  // libsecp256k1's output, and the signature is published as pok_1.
  util::ct_declassify(&ok, sizeof ok);
  util::ct_declassify(&sig, sizeof sig);
  diagnostics::expect(ok == 1, diagnostics::texts::kUnreachable);
  // libsecp256k1 already signs with the low s; a high one would break the
  // promise of this function, not just a convention.
  diagnostics::expect(
      secp256k1_ecdsa_signature_normalize(context(), nullptr, &sig) == 0,
      diagnostics::texts::kLowS);
  std::array<std::uint8_t, 64> compact;
  secp256k1_ecdsa_signature_serialize_compact(context(), compact.data(), &sig);
  const auto scalar = [&](std::size_t offset) {
    const std::span<const std::uint8_t, 32> part(compact.data() + offset, 32);
    const auto s = Scalar::from_bytes_checked(part);
    diagnostics::expect(s.has_value(), diagnostics::texts::kUnreachable);
    const auto nz = NonZeroScalar::from(*s);
    diagnostics::expect(nz.has_value(), diagnostics::texts::kUnreachable);
    return *nz;
  };
  return Signature{scalar(0), scalar(32)};
}

bool ecdsa_verify(const Signature& sig,
                  std::span<const std::uint8_t, 32> msg_hash,
                  const Point& key) {
  // r and s are already 1 <= . < n by type, so parse_compact (which would
  // also take zero) sees only values of our format.
  std::array<std::uint8_t, 64> compact;
  const Bytes32 r = sig.r.to_bytes();
  const Bytes32 s = sig.s.to_bytes();
  std::memcpy(compact.data(), r.data(), 32);
  std::memcpy(compact.data() + 32, s.data(), 32);
  secp256k1_ecdsa_signature parsed;
  if (secp256k1_ecdsa_signature_parse_compact(context(), &parsed,
                                              compact.data()) != 1)
    return false;
  // libsecp256k1 rejects a high s; plain ECDSA does not, so verify (r, n - s)
  // in its place, which is valid exactly when (r, s) is.
  secp256k1_ecdsa_signature low;
  secp256k1_ecdsa_signature_normalize(context(), &low, &parsed);
  const secp256k1_pubkey pk = detail::to_pubkey(key);
  return secp256k1_ecdsa_verify(context(), &low, msg_hash.data(), &pk) == 1;
}

}  // namespace crypto::secp256k1
