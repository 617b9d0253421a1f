// SPDX-License-Identifier: MIT
// Decodes arbitrary bytes as a proof file. Whatever decodes must re-encode to
// bytes that decode again and re-encode to the very same bytes (the encoding
// of a decoded proof is canonical); whatever fails must fail with an error
// that renders. Neither side may crash, leak or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "check.h"
#include "crypto/dleq/proof.h"
#include "crypto/dleq/proof_codec.h"

namespace {

using crypto::dleq::DLEQProof;

std::size_t encoded_size(const DLEQProof& proof) {
  return 134 + 32 * proof.ed_commitments.size() +
         33 * proof.secp_commitments.size() +
         192 * proof.ring_signatures.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  auto decoded = consensus::from_canonical_bytes<DLEQProof>(input);
  if (!decoded) {
    fuzz::check(!debug(decoded.error()).empty(), "error without debug form");
    return 0;
  }
  // Every element has a fixed size, so a decoded proof spans exactly the
  // input, and its canonical form has the same length.
  fuzz::check(encoded_size(*decoded) == size, "decoded size differs");
  const std::vector<std::uint8_t> first =
      consensus::as_canonical_bytes(*decoded);
  fuzz::check(first.size() == size, "re-encoding changed the length");

  auto again = consensus::from_canonical_bytes<DLEQProof>(first);
  fuzz::check(again.has_value(), "the canonical encoding does not decode");
  const std::vector<std::uint8_t> second =
      consensus::as_canonical_bytes(*again);
  fuzz::check(second == first, "canonical encoding is not a fixed point");
  return 0;
}
