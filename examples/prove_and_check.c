/* SPDX-License-Identifier: MIT */
/* Makes a proof through libquorv's C interface, checks it, and writes it.
 *
 *   prove_and_check PROOF_PATH [KEY_PATH]
 *
 * The secret is the 32 bytes of KEY_PATH (a key file of proofsmith) or, with
 * no KEY_PATH, a fresh one of quorv_secret_generate. The proof goes to
 * PROOF_PATH; standard output gets the line that proofcheck prints for it:
 * the Ed25519 key, then the secp256k1 key's affine x and y, in hexadecimal.
 * The proof is checked (quorv_check, whose keys must be the secret's) and
 * verified against the secret's keys (quorv_verify) before it is written.
 * Exit status 0 on success, 1 on any failure (with a message on stderr). */
#include <quorv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void print_hex(const uint8_t *bytes, size_t n, const char *end) {
  for (size_t i = 0; i < n; ++i) printf("%02x", bytes[i]);
  fputs(end, stdout);
}

static int fail(const char *what, quorv_status status) {
  fprintf(stderr, "prove_and_check: %s: %s\n", what, quorv_status_name(status));
  return 1;
}

int main(int argc, char **argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: prove_and_check PROOF_PATH [KEY_PATH]\n");
    return 1;
  }

  uint8_t secret[QUORV_SECRET_SIZE];
  if (argc == 3) {
    FILE *key = fopen(argv[2], "rb");
    size_t got = key ? fread(secret, 1, sizeof secret, key) : 0;
    if (key) fclose(key);
    if (got != sizeof secret) {
      fprintf(stderr, "prove_and_check: cannot read 32 bytes from %s\n",
              argv[2]);
      return 1;
    }
  } else if (quorv_secret_generate(secret) != QUORV_OK) {
    fprintf(stderr, "prove_and_check: quorv_secret_generate failed\n");
    return 1;
  }
  if (!quorv_secret_is_valid(secret)) {
    fprintf(stderr, "prove_and_check: the secret is zero or not below 2^252\n");
    return 1;
  }

  static uint8_t proof[QUORV_PROOF_SIZE];
  quorv_public_keys made, derived, checked;
  quorv_status status = quorv_prove(proof, sizeof proof, &made, secret);
  if (status == QUORV_OK)
    status = quorv_public_keys_from_secret(&derived, secret);
  memset(secret, 0,
         sizeof secret); /* a real program wipes with explicit_bzero */
  if (status != QUORV_OK) return fail("prove", status);

  char error[QUORV_ERROR_TEXT_SIZE];
  status = quorv_check(proof, sizeof proof, &checked, error, sizeof error);
  if (status != QUORV_OK) {
    fprintf(stderr, "prove_and_check: check: %s: %s\n",
            quorv_status_name(status), error);
    return 1;
  }
  if (memcmp(&made, &checked, sizeof made) != 0 ||
      memcmp(&derived, &checked, sizeof derived) != 0) {
    fprintf(stderr,
            "prove_and_check: the checked keys differ from the secret's\n");
    return 1;
  }

  status = quorv_verify(proof, sizeof proof, derived.ed25519, derived.secp256k1,
                        sizeof derived.secp256k1, error, sizeof error);
  if (status != QUORV_OK) {
    fprintf(stderr, "prove_and_check: verify: %s: %s\n",
            quorv_status_name(status), error);
    return 1;
  }

  FILE *out = fopen(argv[1], "wb");
  if (!out || fwrite(proof, 1, sizeof proof, out) != sizeof proof ||
      fclose(out) != 0) {
    perror("prove_and_check: writing the proof");
    return 1;
  }
  print_hex(checked.ed25519, sizeof checked.ed25519, " ");
  print_hex(checked.secp256k1_x, sizeof checked.secp256k1_x, " ");
  print_hex(checked.secp256k1_y, sizeof checked.secp256k1_y, "\n");
  return 0;
}
