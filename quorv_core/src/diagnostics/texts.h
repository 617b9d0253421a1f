// SPDX-License-Identifier: MIT
// The texts that the programs and the C interface print and that their
// callers compare byte for byte: the fatal stops' messages, the programs'
// fixed locations and the C interface's error texts, in one table, so that
// none is written twice and the library's own vocabulary stays its status
// codes. The I/O errors' `Os { … }` forms are built by io_error.h.
#pragma once

#include "diagnostics/location.h"

namespace diagnostics::texts {

// The fatal stops of unwrapping an absent value or an error (the error's
// debug form follows the latter).
inline constexpr const char* kUnwrapNone =
    "called `Option::unwrap()` on a `None` value";
inline constexpr const char* kUnwrapErr =
    "called `Result::unwrap()` on an `Err` value: ";

// The fatal stops of proof generation.
inline constexpr const char* kSecretOutOfRange =
    "assertion failed: x_bits[msb_index + 1..].iter().all(|bit| !(*bit))";
inline constexpr const char* kSecretIsZero = "x is zero";
inline constexpr const char* kIsZero = "is zero";
inline constexpr const char* kUnreachable = "computationally unreachable";
inline constexpr const char* kIncorrectCommitment =
    "incorrect pedersen commitment!";
inline constexpr const char* kAlternateBasepointInvalid =
    "Alternate basepoint is invalid";
inline constexpr const char* kGreaterThanOrder =
    "integer greater than curve order";
inline constexpr const char* kLowS =
    "assertion failed: ECDSA signature has a low s";
inline constexpr const char* kPok1SelfCheck =
    "assertion failed: ecdsa.verify(&xH_p, &pok_1_message_hash, &pok_1)";
// The ring self-check's mismatches, by the bit's value (0 or 1).
inline constexpr const char* kTerm2Mismatch[2] = {"term2 bit=0 should match",
                                                  "term2 bit=1 should match"};
inline constexpr const char* kTerm3Mismatch[2] = {"term3 bit=0 should match",
                                                  "term3 bit=1 should match"};
inline constexpr const char* kRingHashMismatch[2] = {
    "ring hash bit=0 should match", "ring hash bit=1 should match"};

// The programs' fatal stops of their own (an I/O error's form follows the
// first).
inline constexpr const char* kPrintFailed = "failed printing to stdout: ";
inline constexpr const char* kNoFile = "no file found";
inline constexpr const char* kNoMetadata = "unable to read metadata";
inline constexpr const char* kBufferOverflow = "buffer overflow";

// What the generator prints: its report of a failed write (the I/O error's
// form between the two), and its confirmation around the path's debug form.
inline constexpr const char* kErrorReport[2] = {"Error: ", "\n"};
inline constexpr const char* kConfirmation[3] = {
    "successfully wrote dleq_proof to ", " and key to ", ".key\n"};

// The fixed locations of the programs' fatal stops.
namespace generate {
inline constexpr Location kMissingPath{"src/generate", 18, 39};
}  // namespace generate
namespace verify {
inline constexpr Location kMissingPath{"src/verify", 14, 39};
inline constexpr Location kOpen{"src/verify", 15, 43};
inline constexpr Location kMetadata{"src/verify", 16, 44};
inline constexpr Location kRead{"src/verify", 19, 25};
inline constexpr Location kDecode{"src/verify", 20, 67};
inline constexpr Location kSecpKeyAtInfinity{"src/verify", 33, 56};
inline constexpr Location kVerify{"src/verify", 35, 10};
}  // namespace verify

// The C interface's error texts of its own: a secp256k1 key at infinity,
// and keys that are not the expected ones.
inline constexpr const char* kKeyAtInfinity = "None";
inline constexpr const char* kOtherKeysBoth = "OtherKeys(Ed25519, Secp256k1)";
inline constexpr const char* kOtherKeysEd25519 = "OtherKeys(Ed25519)";
inline constexpr const char* kOtherKeysSecp256k1 = "OtherKeys(Secp256k1)";

}  // namespace diagnostics::texts
