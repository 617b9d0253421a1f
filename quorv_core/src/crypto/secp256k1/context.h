// Internal to this folder: the process-wide libsecp256k1 context. With
// pubkey.h the only headers that include <secp256k1.h>; nothing outside
// crypto/secp256k1 may include them.
#pragma once

#include <secp256k1.h>

namespace crypto::secp256k1::detail {

// Created on first use (thread-safe), randomised once with 32 bytes from the
// OS for side-channel blinding of the generator multiplication, and never
// destroyed. Illegal-argument and internal-error callbacks are fatal stops.
// Only read after creation, so it may be shared by all threads.
const secp256k1_context* context();

}  // namespace crypto::secp256k1::detail
