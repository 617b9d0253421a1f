// The C interface (include/quorv.h): a thin layer over crypto::dleq and
// consensus. Each entry checks its arguments before the C++ code sees them,
// so that no argument reaches one of the library's fatal stops (the secret's
// range above all), and turns every exception into a status: std::bad_alloc
// into QUORV_ERR_NO_MEMORY; nothing else is thrown by the layers below
// (their broken invariants are fatal stops, not exceptions).
#include <quorv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "consensus/error.h"
#include "crypto/dleq/generators.h"
#include "crypto/dleq/proof.h"
#include "crypto/dleq/proof_codec.h"
#include "crypto/ed25519/batch/batch.h"
#include "crypto/ed25519/point.h"
#include "crypto/ed25519/scalar.h"
#include "crypto/error.h"
#include "crypto/secp256k1/batch/batch.h"
#include "crypto/secp256k1/batch_ct.h"
#include "crypto/secp256k1/point.h"
#include "crypto/secp256k1/scalar.h"
#include "diagnostics/fatal.h"
#include "util/cpu.h"
#include "util/ct.h"
#include "util/ct_check.h"
#include "util/secret.h"

#ifndef QUORV_VERSION_STRING
#error "QUORV_VERSION_STRING must be defined by the build"
#endif

namespace {

using crypto::dleq::DLEQProof;
using SecretSpan = std::span<const std::uint8_t, QUORV_SECRET_SIZE>;

static_assert(sizeof(quorv_public_keys) == 32 + 33 + 32 + 32,
              "quorv_public_keys has no padding");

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

// x·B and x·G of a valid secret. Constant-time in x; the keys are public by
// design (the caller publishes them), and every secret temporary wipes
// itself when it dies (the scalar types do, and so does x_be).
quorv_public_keys public_keys_of(SecretSpan x) {
  const crypto::ed25519::Scalar x_ed =
      crypto::ed25519::Scalar::from_bytes_mod_order(x);
  const crypto::ed25519::Point ed_key = crypto::ed25519::mul_base(x_ed);

  util::Secret<std::array<std::uint8_t, 32>> x_be;
  std::reverse_copy(x.begin(), x.end(), x_be->begin());
  const crypto::secp256k1::Scalar x_secp =
      crypto::secp256k1::Scalar::from_bytes_reduced(*x_be);
  // x·G by the constant-time batch, declassified here where it is published
  // (mul_base would convert it by a variable-time serialisation first). x <
  // 2^252 < n and x != 0 (checked before): the product is never infinity.
  std::array<crypto::secp256k1::CtProduct, 1> key_product;
  crypto::secp256k1::mul_batch(crypto::dleq::G_table(), std::span(&x_secp, 1),
                               key_product);
  util::ct_declassify(&key_product, sizeof key_product);
  const crypto::secp256k1::Point secp_key =
      diagnostics::unwrap(key_product[0].to_point_vartime());

  quorv_public_keys keys;
  const auto ed = ed_key.compress();
  util::ct_declassify(ed.data(), ed.size());  // public: the Ed25519 key
  std::memcpy(keys.ed25519, ed.data(), ed.size());
  const auto compressed = secp_key.serialize_compressed();
  std::memcpy(keys.secp256k1, compressed.data(), compressed.size());
  const auto secp_x = secp_key.x_bytes();
  const auto secp_y = secp_key.y_bytes();
  std::memcpy(keys.secp256k1_x, secp_x.data(), secp_x.size());
  std::memcpy(keys.secp256k1_y, secp_y.data(), secp_y.size());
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

}  // namespace

extern "C" {

QUORV_API const char* quorv_version(void) { return QUORV_VERSION_STRING; }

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
    QUORV_NAME(QUORV_ERR_DECODE_TRUNCATED)
    QUORV_NAME(QUORV_ERR_DECODE_TRAILING)
    QUORV_NAME(QUORV_ERR_DECODE_INVALID)
    QUORV_NAME(QUORV_ERR_SECP256K1_KEY_AT_INFINITY)
    QUORV_NAME(QUORV_ERR_INVALID_PEDERSEN_COMMITMENT)
    QUORV_NAME(QUORV_ERR_INVALID_RING_SIGNATURE)
    QUORV_NAME(QUORV_ERR_INVALID_PROOF_OF_KNOWLEDGE)
#undef QUORV_NAME
    default:
      return "QUORV_UNKNOWN_STATUS";
  }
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
  // NULL stands for the empty input (what an empty buffer's data() may be).
  static const std::uint8_t kEmpty = 0;
  if (proof == nullptr) proof = &kEmpty;
  write_text(error_text, error_text_size, "");
  return guarded([&] {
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
    const crypto::ed25519::Point& ed_key = sums.ed();
    const std::optional<crypto::secp256k1::Point>& secp_key =
        sums.secp().point();
    if (!secp_key) {
      write_text(error_text, error_text_size, "None");
      return QUORV_ERR_SECP256K1_KEY_AT_INFINITY;
    }

    const auto verdict = p.verify(sums);
    if (!verdict) {
      write_text(error_text, error_text_size, crypto::debug(verdict.error()));
      return verify_status(verdict.error());
    }

    if (keys != nullptr) {
      const auto ed = ed_key.compress();
      const auto compressed = secp_key->serialize_compressed();
      const auto x = secp_key->x_bytes();
      const auto y = secp_key->y_bytes();
      std::memcpy(keys->ed25519, ed.data(), ed.size());
      std::memcpy(keys->secp256k1, compressed.data(), compressed.size());
      std::memcpy(keys->secp256k1_x, x.data(), x.size());
      std::memcpy(keys->secp256k1_y, y.data(), y.size());
    }
    return QUORV_OK;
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

QUORV_API int quorv_vector_lanes_in_use(void) {
  // The two curves' batch interfaces take the same path (util::cpu).
  return crypto::ed25519::lanes_in_use() || crypto::secp256k1::lanes_in_use()
             ? 1
             : 0;
}

QUORV_API void quorv_use_portable_only(void) {
  util::cpu::force_portable(true);
}

}  // extern "C"
