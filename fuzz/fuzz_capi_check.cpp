// SPDX-License-Identifier: MIT
// quorv_check and quorv_verify (the C interface) on arbitrary bytes.
// Properties: the status is one of the check's codes; the error text is
// NUL-terminated inside its buffer, empty exactly on success, and a shorter
// buffer gets its prefix with the same status (checked for decode errors);
// verify against any keys gives the check's status and text for bytes that
// are no valid proof (checked for decode errors); on success the three forms
// of the secp256k1 key agree (the compressed form is the prefix of y's parity
// and x), verify accepts the keys in both forms and refuses the negated
// secp256k1 key as another's.
#include <quorv.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "check.h"

namespace {

bool is_check_status(quorv_status s) {
  switch (s) {
    case QUORV_OK:
    case QUORV_ERR_DECODE_TRUNCATED:
    case QUORV_ERR_DECODE_TRAILING:
    case QUORV_ERR_DECODE_INVALID:
    case QUORV_ERR_SECP256K1_KEY_AT_INFINITY:
    case QUORV_ERR_INVALID_PEDERSEN_COMMITMENT:
    case QUORV_ERR_INVALID_RING_SIGNATURE:
    case QUORV_ERR_INVALID_PROOF_OF_KNOWLEDGE:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  quorv_public_keys keys;
  char text[QUORV_ERROR_TEXT_SIZE + 1];
  text[QUORV_ERROR_TEXT_SIZE] = 'x';
  const quorv_status status =
      quorv_check(data, size, &keys, text, QUORV_ERROR_TEXT_SIZE);
  fuzz::check(is_check_status(status), "a status that check never returns");
  fuzz::check(text[QUORV_ERROR_TEXT_SIZE] == 'x', "text written past its size");
  const std::size_t length = std::strlen(text);
  fuzz::check(length < QUORV_ERROR_TEXT_SIZE - 1, "an error text cut short");
  fuzz::check((length == 0) == (status == QUORV_OK),
              "error text empty other than on success");

  // Again with a short text buffer, where that is cheap (a decode error: no
  // verification runs); the text is written by the same code for every code.
  if (status == QUORV_ERR_DECODE_TRUNCATED ||
      status == QUORV_ERR_DECODE_TRAILING ||
      status == QUORV_ERR_DECODE_INVALID) {
    char short_text[8];
    const quorv_status again =
        quorv_check(data, size, nullptr, short_text, sizeof short_text);
    fuzz::check(again == status, "a second check disagrees");
    fuzz::check(std::string(short_text) ==
                    std::string(text).substr(0, sizeof short_text - 1),
                "the cut text is not the prefix of the full one");

    // B and G, keys of no proof that decodes.
    static const std::uint8_t kEd[32] = {
        0x58, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
        0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
        0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66};
    static const std::uint8_t kSecp[33] = {
        0x02, 0x79, 0xbe, 0x66, 0x7e, 0xf9, 0xdc, 0xbb, 0xac, 0x55, 0xa0,
        0x62, 0x95, 0xce, 0x87, 0x0b, 0x07, 0x02, 0x9b, 0xfc, 0xdb, 0x2d,
        0xce, 0x28, 0xd9, 0x59, 0xf2, 0x81, 0x5b, 0x16, 0xf8, 0x17, 0x98};
    char verify_text[QUORV_ERROR_TEXT_SIZE];
    fuzz::check(quorv_verify(data, size, kEd, kSecp, sizeof kSecp, verify_text,
                             sizeof verify_text) == status,
                "verify's status differs from check's");
    fuzz::check(std::strcmp(verify_text, text) == 0,
                "verify's text differs from check's");
  }

  if (status == QUORV_OK) {
    fuzz::check(keys.secp256k1[0] == 2 + (keys.secp256k1_y[31] & 1) &&
                    std::memcmp(keys.secp256k1 + 1, keys.secp256k1_x, 32) == 0,
                "the secp256k1 key's forms disagree");
    std::uint8_t uncompressed[QUORV_SECP256K1_UNCOMPRESSED_KEY_SIZE];
    fuzz::check(quorv_secp256k1_uncompressed(uncompressed, &keys) == QUORV_OK,
                "no uncompressed form");
    fuzz::check(quorv_verify(data, size, keys.ed25519, uncompressed,
                             sizeof uncompressed, nullptr, 0) == QUORV_OK,
                "verify refuses the proof's own keys (uncompressed)");
    std::uint8_t negated[QUORV_SECP256K1_KEY_SIZE];
    std::memcpy(negated, keys.secp256k1, sizeof negated);
    negated[0] ^= 1;
    char other_text[QUORV_ERROR_TEXT_SIZE];
    fuzz::check(
        quorv_verify(data, size, keys.ed25519, negated, sizeof negated,
                     other_text, sizeof other_text) == QUORV_ERR_OTHER_KEYS &&
            std::strcmp(other_text, "OtherKeys(Secp256k1)") == 0,
        "verify accepts the negated secp256k1 key");
  }
  return 0;
}
