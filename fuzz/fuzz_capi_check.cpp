// quorv_check (the C interface) on arbitrary bytes. Properties: the status is
// one of the check's codes; the error text is NUL-terminated inside its
// buffer, empty exactly on success, and a shorter buffer gets its prefix with
// the same status (checked for decode errors); on success the three forms of
// the secp256k1 key agree (the compressed form is the prefix of y's parity and
// x).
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
  }

  if (status == QUORV_OK) {
    fuzz::check(keys.secp256k1[0] == 2 + (keys.secp256k1_y[31] & 1) &&
                    std::memcmp(keys.secp256k1 + 1, keys.secp256k1_x, 32) == 0,
                "the secp256k1 key's forms disagree");
  }
  return 0;
}
