// SPDX-License-Identifier: MIT
// The C interface (include/quorv.h): a thin layer over crypto::dleq and
// consensus. Each entry checks its arguments before the C++ code sees them,
// so that no argument reaches one of the library's fatal stops (the secret's
// range above all), and turns every exception into a status: std::bad_alloc
// into QUORV_ERR_NO_MEMORY; nothing else is thrown by the layers below
// (their broken invariants are fatal stops, not exceptions).
#include <quorv.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "consensus/error.h"
#include "crypto/dleq/keys.h"
#include "crypto/dleq/proof.h"
#include "crypto/dleq/proof_codec.h"
#include "crypto/ed25519/batch/batch.h"
#include "crypto/error.h"
#include "crypto/random/os.h"
#include "crypto/secp256k1/batch/batch.h"
#include "crypto/secp256k1/point.h"
#include "diagnostics/fatal.h"
#include "diagnostics/texts.h"
#include "util/cpu.h"
#include "util/ct.h"
#include "util/ct_check.h"
#include "util/secret.h"

// The build checks that the header's version is the project's; the library
// reports the header it was built with.
static_assert(sizeof(QUORV_VERSION_STRING) > 1, "a version string");

namespace {

using crypto::dleq::DLEQProof;
using crypto::dleq::PublicKeys;
using crypto::dleq::SecretScalars;
using SecretSpan = std::span<const std::uint8_t, QUORV_SECRET_SIZE>;

static_assert(sizeof(quorv_public_keys) == 32 + 33 + 32 + 32,
              "quorv_public_keys has no padding");
static_assert(sizeof(quorv_public_keys) == QUORV_PUBLIC_KEYS_SIZE);
static_assert(offsetof(quorv_public_keys, secp256k1_y) ==
                  offsetof(quorv_public_keys, secp256k1_x) + 32,
              "x and y are the 64 bytes of the uncompressed form");

// Whether 0 < x < 2^252, computed over every byte without a branch; only the
// outcome is public (an invalid secret is refused, a valid one goes on).
bool secret_is_valid(SecretSpan x) {
  std::uint64_t any = 0;
  for (std::uint8_t b : x) any |= b;
  const std::uint64_t valid = (util::ct::is_zero(any) ^ 1) &
                              util::ct::is_zero(std::uint64_t{x[31]} >> 4);
  const bool result = valid != 0;
  util::ct_declassify(&result, sizeof result);
  return result;
}

// The record of two public keys.
quorv_public_keys keys_of(const PublicKeys& found) {
  quorv_public_keys keys;
  const auto ed = found.ed25519_bytes();
  const auto compressed = found.secp256k1_compressed();
  const auto x = found.secp256k1_x();
  const auto y = found.secp256k1_y();
  std::memcpy(keys.ed25519, ed.data(), ed.size());
  std::memcpy(keys.secp256k1, compressed.data(), compressed.size());
  std::memcpy(keys.secp256k1_x, x.data(), x.size());
  std::memcpy(keys.secp256k1_y, y.data(), y.size());
  return keys;
}

// x·B and x·G of a valid secret. Constant-time in x; the keys are public by
// design (the caller publishes them), and every secret temporary wipes
// itself when it dies.
quorv_public_keys public_keys_of(SecretSpan x) {
  quorv_public_keys keys = keys_of(PublicKeys::of(SecretScalars::from(x)));
  // Public: the Ed25519 key (compressed in constant time from secret-derived
  // coordinates).
  util::ct_declassify(keys.ed25519, sizeof keys.ed25519);
  return keys;
}

// Runs `body`, turning a failed allocation into its status. The layers below
// throw nothing of their own (a broken invariant is a fatal stop); what the
// standard library may throw besides std::bad_alloc (std::length_error from a
// container) is a request for memory that cannot be met as well, and nothing
// may cross the C boundary.
template <class F>
quorv_status guarded(F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return QUORV_ERR_NO_MEMORY;
  } catch (...) {
    return QUORV_ERR_NO_MEMORY;
  }
}

// Copies `text` into the caller's buffer, cut short and NUL-terminated.
void write_text(char* out, std::size_t size, const std::string& text) {
  if (out == nullptr || size == 0) return;
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

quorv_status decode_status(const consensus::Error& e) {
  switch (e.variant()) {
    case consensus::Error::Variant::Io:
      return QUORV_ERR_DECODE_TRUNCATED;  // every read past the end
    case consensus::Error::Variant::ParseFailed:
      return QUORV_ERR_DECODE_TRAILING;  // bytes left after the proof
    default:
      return QUORV_ERR_DECODE_INVALID;  // a rejected element
  }
}

quorv_status verify_status(const crypto::Error& e) {
  switch (e.kind()) {
    case crypto::Error::Kind::InvalidPedersenCommitment:
      return QUORV_ERR_INVALID_PEDERSEN_COMMITMENT;
    case crypto::Error::Kind::InvalidRingSignature:
      return QUORV_ERR_INVALID_RING_SIGNATURE;
    case crypto::Error::Kind::InvalidProofOfKnowledge:
      return QUORV_ERR_INVALID_PROOF_OF_KNOWLEDGE;
    default:
      // DLEQProof::verify produces no other kind.
      diagnostics::panic("DLEQProof::verify: unexpected error kind " +
                         crypto::debug(e));
  }
}

// Decodes and checks a proof (its arguments checked by the caller), as the
// command-line checker does: on QUORV_OK `keys` holds the keys it binds; on a
// decoding or checking error `error_text` holds the checker's text.
quorv_status check_proof(const std::uint8_t* proof, std::size_t proof_len,
                         std::optional<PublicKeys>& keys, char* error_text,
                         std::size_t error_text_size) {
  // NULL stands for the empty input (what an empty buffer's data() may be).
  static const std::uint8_t kEmpty = 0;
  if (proof == nullptr) proof = &kEmpty;
  auto decoded = consensus::from_canonical_bytes<DLEQProof>(
      std::span<const std::uint8_t>(proof, proof_len));
  if (!decoded) {
    write_text(error_text, error_text_size, debug(decoded.error()));
    return decode_status(decoded.error());
  }
  const DLEQProof& p = *decoded;

  // The keys the proof is about: the sums of its own commitments, which
  // verify shares.
  const crypto::dleq::CommitmentSums sums = p.commitment_sums();
  const std::optional<PublicKeys> found = PublicKeys::of(sums);
  if (!found) {
    write_text(error_text, error_text_size, diagnostics::texts::kKeyAtInfinity);
    return QUORV_ERR_SECP256K1_KEY_AT_INFINITY;
  }

  const auto verdict = p.verify(sums);
  if (!verdict) {
    write_text(error_text, error_text_size, crypto::debug(verdict.error()));
    return verify_status(verdict.error());
  }
  keys = found;
  return QUORV_OK;
}

// Runs `body` (which writes a text for its own errors) with the error text
// empty first, and empty again when an allocation failed.
template <class F>
quorv_status with_text(char* error_text, std::size_t error_text_size,
                       F&& body) noexcept {
  write_text(error_text, error_text_size, "");
  const quorv_status status = guarded(std::forward<F>(body));
  if (status == QUORV_ERR_NO_MEMORY)
    write_text(error_text, error_text_size, "");
  return status;
}

}  // namespace

extern "C" {

QUORV_API const char* quorv_version(void) { return QUORV_VERSION_STRING; }
QUORV_API int quorv_version_major(void) { return QUORV_VERSION_MAJOR; }
QUORV_API int quorv_version_minor(void) { return QUORV_VERSION_MINOR; }
QUORV_API int quorv_version_patch(void) { return QUORV_VERSION_PATCH; }

QUORV_API size_t quorv_secret_size(void) { return QUORV_SECRET_SIZE; }
QUORV_API size_t quorv_proof_size(void) { return QUORV_PROOF_SIZE; }
QUORV_API size_t quorv_error_text_size(void) { return QUORV_ERROR_TEXT_SIZE; }
QUORV_API size_t quorv_public_keys_size(void) { return QUORV_PUBLIC_KEYS_SIZE; }
QUORV_API size_t quorv_ed25519_key_size(void) { return QUORV_ED25519_KEY_SIZE; }
QUORV_API size_t quorv_secp256k1_key_size(void) {
  return QUORV_SECP256K1_KEY_SIZE;
}
QUORV_API size_t quorv_secp256k1_uncompressed_key_size(void) {
  return QUORV_SECP256K1_UNCOMPRESSED_KEY_SIZE;
}

QUORV_API const char* quorv_status_name(int status) {
  switch (status) {
#define QUORV_NAME(code) \
  case code:             \
    return #code;
    QUORV_NAME(QUORV_OK)
    QUORV_NAME(QUORV_ERR_NULL_ARGUMENT)
    QUORV_NAME(QUORV_ERR_BUFFER_TOO_SMALL)
    QUORV_NAME(QUORV_ERR_INVALID_SECRET)
    QUORV_NAME(QUORV_ERR_NO_MEMORY)
    QUORV_NAME(QUORV_ERR_INVALID_KEY)
    QUORV_NAME(QUORV_ERR_DECODE_TRUNCATED)
    QUORV_NAME(QUORV_ERR_DECODE_TRAILING)
    QUORV_NAME(QUORV_ERR_DECODE_INVALID)
    QUORV_NAME(QUORV_ERR_SECP256K1_KEY_AT_INFINITY)
    QUORV_NAME(QUORV_ERR_INVALID_PEDERSEN_COMMITMENT)
    QUORV_NAME(QUORV_ERR_INVALID_RING_SIGNATURE)
    QUORV_NAME(QUORV_ERR_INVALID_PROOF_OF_KNOWLEDGE)
    QUORV_NAME(QUORV_ERR_OTHER_KEYS)
#undef QUORV_NAME
    default:
      return "QUORV_UNKNOWN_STATUS";
  }
}

QUORV_API quorv_status quorv_secret_generate(uint8_t* secret) {
  if (secret == nullptr) return QUORV_ERR_NULL_ARGUMENT;
  // Straight from the operating system, so that a forked process never
  // repeats its parent's draw. The loop ends at once but for a draw of zero
  // (probability 2^-252); whether a draw is zero is all that shows.
  const std::span<std::uint8_t, QUORV_SECRET_SIZE> x(secret, QUORV_SECRET_SIZE);
  do {
    crypto::random::os_fill(x);
    // Secret from here on for the constant-time checks (a no-op elsewhere).
    util::ct_classify(x.data(), x.size());
    x[31] &= 0x0f;
  } while (!secret_is_valid(x));
  return QUORV_OK;
}

QUORV_API int quorv_secret_is_valid(const uint8_t* secret) {
  if (secret == nullptr) return 0;
  return secret_is_valid(SecretSpan(secret, QUORV_SECRET_SIZE)) ? 1 : 0;
}

QUORV_API quorv_status quorv_prove(uint8_t* proof, size_t proof_size,
                                   quorv_public_keys* keys,
                                   const uint8_t* secret) {
  if (proof == nullptr || secret == nullptr) return QUORV_ERR_NULL_ARGUMENT;
  if (proof_size < QUORV_PROOF_SIZE) return QUORV_ERR_BUFFER_TOO_SMALL;
  return guarded([&] {
    const SecretSpan x(secret, QUORV_SECRET_SIZE);
    if (!secret_is_valid(x)) return QUORV_ERR_INVALID_SECRET;
    std::optional<quorv_public_keys> derived;
    if (keys != nullptr) derived = public_keys_of(x);
    const std::vector<std::uint8_t> bytes =
        consensus::as_canonical_bytes(DLEQProof::generate(x));
    diagnostics::expect(bytes.size() == QUORV_PROOF_SIZE,
                        "a generated proof has the fixed size");
    // Written only now that nothing can fail any more.
    std::memcpy(proof, bytes.data(), bytes.size());
    if (keys != nullptr) *keys = *derived;
    return QUORV_OK;
  });
}

QUORV_API quorv_status quorv_check(const uint8_t* proof, size_t proof_len,
                                   quorv_public_keys* keys, char* error_text,
                                   size_t error_text_size) {
  if ((error_text == nullptr && error_text_size != 0) ||
      (proof == nullptr && proof_len != 0))
    return QUORV_ERR_NULL_ARGUMENT;
  return with_text(error_text, error_text_size, [&] {
    std::optional<PublicKeys> found;
    const quorv_status status =
        check_proof(proof, proof_len, found, error_text, error_text_size);
    if (status == QUORV_OK && keys != nullptr) *keys = keys_of(*found);
    return status;
  });
}

QUORV_API quorv_status quorv_verify(const uint8_t* proof, size_t proof_len,
                                    const uint8_t* ed25519_key,
                                    const uint8_t* secp256k1_key,
                                    size_t secp256k1_key_len, char* error_text,
                                    size_t error_text_size) {
  if ((error_text == nullptr && error_text_size != 0) ||
      (proof == nullptr && proof_len != 0) || ed25519_key == nullptr ||
      secp256k1_key == nullptr)
    return QUORV_ERR_NULL_ARGUMENT;
  const std::span<const std::uint8_t, QUORV_ED25519_KEY_SIZE> ed_bytes(
      ed25519_key, QUORV_ED25519_KEY_SIZE);
  if (!crypto::dleq::parse_ed25519_key(ed_bytes)) return QUORV_ERR_INVALID_KEY;
  const auto expected_secp = crypto::dleq::parse_secp256k1_key(
      std::span(secp256k1_key, secp256k1_key_len));
  if (!expected_secp) return QUORV_ERR_INVALID_KEY;

  return with_text(error_text, error_text_size, [&] {
    std::optional<PublicKeys> found;
    const quorv_status status =
        check_proof(proof, proof_len, found, error_text, error_text_size);
    if (status != QUORV_OK) return status;
    const auto [ed_differs, secp_differs] =
        found->compare(ed_bytes, *expected_secp);
    if (!ed_differs && !secp_differs) return QUORV_OK;
    write_text(error_text, error_text_size,
               ed_differs && secp_differs ? diagnostics::texts::kOtherKeysBoth
               : ed_differs ? diagnostics::texts::kOtherKeysEd25519
                            : diagnostics::texts::kOtherKeysSecp256k1);
    return QUORV_ERR_OTHER_KEYS;
  });
}

QUORV_API quorv_status quorv_public_keys_from_secret(quorv_public_keys* keys,
                                                     const uint8_t* secret) {
  if (keys == nullptr || secret == nullptr) return QUORV_ERR_NULL_ARGUMENT;
  return guarded([&] {
    const SecretSpan x(secret, QUORV_SECRET_SIZE);
    if (!secret_is_valid(x)) return QUORV_ERR_INVALID_SECRET;
    *keys = public_keys_of(x);
    return QUORV_OK;
  });
}

QUORV_API quorv_status quorv_secp256k1_uncompressed(
    uint8_t* uncompressed, const quorv_public_keys* keys) {
  if (uncompressed == nullptr || keys == nullptr)
    return QUORV_ERR_NULL_ARGUMENT;
  const auto form = crypto::dleq::secp256k1_uncompressed(
      std::span<const std::uint8_t, 32>(keys->secp256k1_x, 32),
      std::span<const std::uint8_t, 32>(keys->secp256k1_y, 32));
  std::memcpy(uncompressed, form.data(), form.size());
  return QUORV_OK;
}

QUORV_API int quorv_vector_lanes_in_use(void) {
  // The two curves' batch interfaces take the same path (util::cpu).
  return crypto::ed25519::Batch::lanes_in_use() ||
                 crypto::secp256k1::Batch::lanes_in_use()
             ? 1
             : 0;
}

QUORV_API void quorv_use_portable_only(void) {
  util::cpu::force_portable(true);
}

}  // extern "C"
