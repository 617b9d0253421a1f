// SPDX-License-Identifier: MIT
// crypto::Error (error.h): its factories and debug forms.
#include "crypto/error.h"

#include "diagnostics/fatal.h"

namespace crypto {

// Builds crypto::Error values and renders them as debug text. The factories keep a kind and its
// payload together: of() makes the kinds without one, slip10() fills slip10_ and other() fills
// other_, so debug() can dereference the payload its kind calls for. Rendering nests, the text of
// an Error wrapping that of a Slip10Error, which may wrap that of a Secp256k1LibraryError.
Error Error::of(Kind kind) {
  diagnostics::expect(kind != Kind::Slip10 && kind != Kind::Other,
                      "crypto::Error::of needs a variant without payload");
  return Error(kind);
}

Error Error::slip10(Slip10Error e) {
  Error error(Kind::Slip10);
  error.slip10_.emplace(e);
  return error;
}

// Null is checked before the move because debug() calls through the stored pointer.
Error Error::other(std::unique_ptr<diagnostics::DebugObject> object) {
  diagnostics::expect(object != nullptr,
                      "crypto::Error::other needs an object");
  Error error(Kind::Other);
  error.other_ = std::move(object);
  return error;
}

// With no default case, a compiler can warn when a new enumerator lacks its name; the panic is
// reached only by a value outside the list.
std::string debug(Secp256k1LibraryError e) {
  switch (e) {
    case Secp256k1LibraryError::IncorrectSignature:
      return "IncorrectSignature";
    case Secp256k1LibraryError::InvalidMessage:
      return "InvalidMessage";
    case Secp256k1LibraryError::InvalidPublicKey:
      return "InvalidPublicKey";
    case Secp256k1LibraryError::InvalidSignature:
      return "InvalidSignature";
    case Secp256k1LibraryError::InvalidSecretKey:
      return "InvalidSecretKey";
    case Secp256k1LibraryError::InvalidRecoveryId:
      return "InvalidRecoveryId";
    case Secp256k1LibraryError::InvalidTweak:
      return "InvalidTweak";
    case Secp256k1LibraryError::NotEnoughMemory:
      return "NotEnoughMemory";
    case Secp256k1LibraryError::InvalidPublicKeySum:
      return "InvalidPublicKeySum";
  }
  diagnostics::panic("unknown secp256k1 library error");
}

// The variant has two alternatives, so whatever is not a library error is the hardened one. A
// third alternative would need its own test here.
std::string debug(const Slip10Error& e) {
  if (const auto* lib = std::get_if<Secp256k1LibraryError>(&e.value()))
    return "Secp256k1(" + debug(*lib) + ")";
  return "HardenedNotSupportedForEd25519";
}

std::string debug(const Error& e) {
  using K = Error::Kind;
  switch (e.kind()) {
    case K::UnsupportedKey:
      return "UnsupportedKey";
    case K::MissingKey:
      return "MissingKey";
    case K::InvalidSignature:
      return "InvalidSignature";
    case K::InvalidAdaptorKey:
      return "InvalidAdaptorKey";
    case K::InvalidEncryptedSignature:
      return "InvalidEncryptedSignature";
    case K::InvalidProof:
      return "InvalidProof";
    case K::InvalidCommitment:
      return "InvalidCommitment";
    case K::InvalidPedersenCommitment:
      return "InvalidPedersenCommitment";
    case K::InvalidRingSignature:
      return "InvalidRingSignature";
    case K::InvalidProofOfKnowledge:
      return "InvalidProofOfKnowledge";
    case K::Slip10:
      // Nested payloads give text such as Slip10(Secp256k1(InvalidTweak)).
      return "Slip10(" + debug(*e.slip10_payload()) + ")";
    case K::Other:
      // Moving from an Error empties other_ but leaves its kind as Other, so a moved-from error
      // must not be rendered.
      return "Other(" + e.other_payload()->debug() + ")";
  }
  diagnostics::panic("unknown crypto::Error variant");
}

}  // namespace crypto
