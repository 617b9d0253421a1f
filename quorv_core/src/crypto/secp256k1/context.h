// SPDX-License-Identifier: MIT
// Internal to this folder: the process-wide libsecp256k1 context. With
// pubkey.h the only headers that include <secp256k1.h>; nothing outside
// crypto/secp256k1 may include them.
#pragma once

#include <secp256k1.h>

namespace crypto::secp256k1::detail {

// Created on first use (thread-safe) and never destroyed; it draws no
// randomness, so decoding and verification need no random source.
// Illegal-argument and internal-error callbacks are fatal stops. Only read
// after creation, so it may be shared by all threads.
const secp256k1_context* context();
// The same, but randomised once on first use with 32 bytes from the OS: the
// blinding of libsecp256k1's generator multiplication, for the calls that
// take a secret scalar (key creation, signing). Only the signing path of
// proof generation uses it.
const secp256k1_context* signing_context();

}  // namespace crypto::secp256k1::detail
