// SPDX-License-Identifier: MIT
// The canonical encoding with every element codec of a proof: the framework
// (Codec, the capabilities, serialize/deserialize, counts, lists, pairs) and
// the Ed25519 and secp256k1 values. See framework.h and the element headers
// for the rules.
#pragma once

#include "consensus/ed25519_codec.h"    // IWYU pragma: export
#include "consensus/framework.h"        // IWYU pragma: export
#include "consensus/secp256k1_codec.h"  // IWYU pragma: export
