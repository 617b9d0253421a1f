// SPDX-License-Identifier: MIT
// The two public keys of one secret x, x·B (Ed25519) and x·G (secp256k1):
// their derivation from x, their encodings (the Ed25519 key's canonical
// form; the secp256k1 key's SEC 1 compressed and uncompressed forms) parsed
// and written, and their comparison. The proof, the C interface and the
// checker reach the keys through this header only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "crypto/dleq/proof.h"
#include "crypto/ed25519/point.h"
#include "crypto/ed25519/scalar.h"
#include "crypto/secp256k1/point.h"
#include "crypto/secp256k1/scalar.h"

namespace crypto::dleq {

// x as a scalar of each group: x mod l, and x read big-endian mod n (a
// fatal stop, "x is zero", if that is zero). SECRET; wiped when they die.
struct SecretScalars {
  ed25519::Scalar ed;
  secp256k1::NonZeroScalar secp;

  // From the 32-byte little-endian x. Constant-time in x.
  static SecretScalars from(std::span<const std::uint8_t, 32> x);
};

using SecpUncompressed = std::array<std::uint8_t, 65>;

// 0x04 ‖ x ‖ y.
SecpUncompressed secp256k1_uncompressed(std::span<const std::uint8_t, 32> x,
                                        std::span<const std::uint8_t, 32> y);

struct PublicKeys {
  ed25519::Point ed;
  secp256k1::Point secp;

  // x·B and x·G by the constant-time batch products, constant-time in x.
  // The keys are public by design: x·G leaves declassified (it is never
  // infinity, x not being zero); x·B's coordinates stay marked secret, and
  // its encoding (ed25519_bytes(), constant-time) is declassified where it
  // is published.
  static PublicKeys of(const SecretScalars& x);
  // The keys a proof binds, the sums of its commitments; nullopt if the
  // secp256k1 sum is the point at infinity.
  static std::optional<PublicKeys> of(const CommitmentSums& sums);

  // The 32-byte Ed25519 encoding; the 33-byte compressed and the
  // 65-byte uncompressed secp256k1 forms, and its coordinates.
  std::array<std::uint8_t, 32> ed25519_bytes() const { return ed.compress(); }
  secp256k1::Compressed secp256k1_compressed() const {
    return secp.serialize_compressed();
  }
  std::array<std::uint8_t, 32> secp256k1_x() const { return secp.x_bytes(); }
  std::array<std::uint8_t, 32> secp256k1_y() const { return secp.y_bytes(); }
  SecpUncompressed secp256k1_uncompressed() const;

  // Which of the two keys differ from the expected ones (the Ed25519 key by
  // its encoding).
  struct Differences {
    bool ed25519;
    bool secp256k1;
  };
  Differences compare(std::span<const std::uint8_t, 32> ed25519,
                      const secp256k1::Point& secp256k1) const;
};

// An Ed25519 key in canonical form: 32 bytes that decompress and that
// compressing the point gives back; nullopt otherwise. Variable time.
std::optional<ed25519::Point> parse_ed25519_key(
    std::span<const std::uint8_t, 32> bytes);

// A secp256k1 key in the compressed (33 bytes) or uncompressed (65 bytes,
// 0x04 x y) SEC 1 form; nullopt for any other length, prefix, a coordinate
// not below p or a point off the curve. Variable time.
std::optional<secp256k1::Point> parse_secp256k1_key(
    std::span<const std::uint8_t> bytes);

}  // namespace crypto::dleq
