// SPDX-License-Identifier: MIT
// crypto::Error, the error value of a failed cryptographic check.
//
// The type names the failure kinds of the whole crypto namespace; this system
// produces only InvalidPedersenCommitment, InvalidRingSignature and
// InvalidProofOfKnowledge (from DLEQProof::verify). Its only text form is the
// debug form: the variant name, or the name followed by the payload's debug
// form in parentheses, e.g. Slip10(HardenedNotSupportedForEd25519).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "diagnostics/debug_object.h"

namespace crypto {

// The failure kinds of a secp256k1 library, each rendered by its name.
enum class Secp256k1LibraryError {
  IncorrectSignature,
  InvalidMessage,
  InvalidPublicKey,
  InvalidSignature,
  InvalidSecretKey,
  InvalidRecoveryId,
  InvalidTweak,
  NotEnoughMemory,
  InvalidPublicKeySum,
};

// The key-derivation error carried by Error::Slip10.
class Slip10Error {
 public:
  struct HardenedNotSupportedForEd25519 {};
  static Slip10Error secp256k1(Secp256k1LibraryError e) {
    return Slip10Error(e);
  }
  static Slip10Error hardened_not_supported_for_ed25519() {
    return Slip10Error(HardenedNotSupportedForEd25519{});
  }
  const std::variant<Secp256k1LibraryError, HardenedNotSupportedForEd25519>&
  value() const {
    return value_;
  }

 private:
  explicit Slip10Error(
      std::variant<Secp256k1LibraryError, HardenedNotSupportedForEd25519> v)
      : value_(v) {}
  std::variant<Secp256k1LibraryError, HardenedNotSupportedForEd25519> value_;
};

class Error {
 public:
  // Variants in their declared order.
  enum class Kind {
    UnsupportedKey,
    MissingKey,
    InvalidSignature,
    InvalidAdaptorKey,
    InvalidEncryptedSignature,
    InvalidProof,
    InvalidCommitment,
    InvalidPedersenCommitment,
    InvalidRingSignature,
    InvalidProofOfKnowledge,
    Slip10,
    Other,
  };

  // A variant without payload; `kind` must not be Slip10 or Other (those
  // need their payload: use the factories below).
  static Error of(Kind kind);
  static Error slip10(Slip10Error e);
  // Owns `object` and releases it (once) when the error is destroyed.
  static Error other(std::unique_ptr<diagnostics::DebugObject> object);

  Kind kind() const { return kind_; }
  const Slip10Error* slip10_payload() const {
    return slip10_ ? &*slip10_ : nullptr;
  }
  const diagnostics::DebugObject* other_payload() const { return other_.get(); }

 private:
  explicit Error(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::optional<Slip10Error> slip10_;
  std::unique_ptr<diagnostics::DebugObject> other_;
};

std::string debug(Secp256k1LibraryError e);
std::string debug(const Slip10Error& e);
std::string debug(const Error& e);

}  // namespace crypto
