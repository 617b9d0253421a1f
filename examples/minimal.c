/* SPDX-License-Identifier: MIT */
/* The smallest complete use of libquorv (the README shows it): a proof for
 * x = 42, checked at once. Prints the status and the error text (empty). */
#include <quorv.h>
#include <stdio.h>

int main(void) {
  /* x = 42; a real secret is 32 random bytes with byte 31 below 0x10. */
  uint8_t secret[QUORV_SECRET_SIZE] = {42};
  static uint8_t proof[QUORV_PROOF_SIZE];
  quorv_public_keys keys;
  char error[QUORV_ERROR_TEXT_SIZE];

  quorv_status s = quorv_prove(proof, sizeof proof, NULL, secret);
  if (s == QUORV_OK)
    s = quorv_check(proof, sizeof proof, &keys, error, sizeof error);
  /* QUORV_OK, or the error's name and the checker's text for it. */
  printf("%s %s\n", quorv_status_name(s), error);
  return s != QUORV_OK;
}
