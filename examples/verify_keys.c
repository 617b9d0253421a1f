/* SPDX-License-Identifier: MIT */
/* Verifies a proof file against the keys it must bind, through libquorv's
 * quorv_verify:
 *
 *   verify_keys PROOF_PATH ED25519_HEX SECP256K1_HEX
 *
 * ED25519_HEX is the Ed25519 key (64 hex digits), SECP256K1_HEX the secp256k1
 * key, compressed (66 digits: 02 or 03, then x) or uncompressed (130 digits:
 * 04, then x and y). Prints the status's name and the checker's text for a
 * failure. Exit status 0 when the proof is valid for exactly these keys, 1
 * when it is not (another's keys included), 2 on a usage or input error. */
#include <quorv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Reads 2 * n hex digits into out; 0 on any other text. */
static int from_hex(const char *hex, uint8_t *out, size_t n) {
  if (strlen(hex) != 2 * n) return 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned v = 0;
    for (int j = 0; j < 2; ++j) {
      const char c = hex[2 * i + (size_t)j];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= (unsigned)(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= (unsigned)(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= (unsigned)(c - 'A' + 10);
      else
        return 0;
    }
    out[i] = (uint8_t)v;
  }
  return 1;
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr,
            "usage: verify_keys PROOF_PATH ED25519_HEX SECP256K1_HEX\n");
    return 2;
  }
  uint8_t ed25519[QUORV_ED25519_KEY_SIZE];
  uint8_t secp256k1[QUORV_SECP256K1_UNCOMPRESSED_KEY_SIZE];
  const size_t secp256k1_len = strlen(argv[3]) / 2;
  if (!from_hex(argv[2], ed25519, sizeof ed25519) ||
      (secp256k1_len != QUORV_SECP256K1_KEY_SIZE &&
       secp256k1_len != QUORV_SECP256K1_UNCOMPRESSED_KEY_SIZE) ||
      !from_hex(argv[3], secp256k1, secp256k1_len)) {
    fprintf(stderr, "verify_keys: a key is not hex of the right length\n");
    return 2;
  }

  /* The proof: any file, read whole (a proof is QUORV_PROOF_SIZE bytes; one
   * byte more shows trailing bytes). */
  static uint8_t proof[QUORV_PROOF_SIZE + 1];
  FILE *in = fopen(argv[1], "rb");
  if (!in) {
    perror("verify_keys: opening the proof");
    return 2;
  }
  const size_t proof_len = fread(proof, 1, sizeof proof, in);
  const int read_failed = ferror(in);
  fclose(in);
  if (read_failed) {
    fprintf(stderr, "verify_keys: reading the proof failed\n");
    return 2;
  }

  char error[QUORV_ERROR_TEXT_SIZE];
  const quorv_status s = quorv_verify(proof, proof_len, ed25519, secp256k1,
                                      secp256k1_len, error, sizeof error);
  if (s == QUORV_ERR_INVALID_KEY) {
    fprintf(stderr, "verify_keys: %s\n", quorv_status_name(s));
    return 2;
  }
  /* QUORV_OK, or the status and its text, e.g. QUORV_ERR_OTHER_KEYS
   * OtherKeys(Ed25519). */
  printf("%s %s\n", quorv_status_name(s), error);
  return s == QUORV_OK ? 0 : 1;
}
