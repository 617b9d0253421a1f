/* quorv: the C interface to the cross-group discrete-logarithm-equality
 * proof. One secret integer x, 0 < x < 2^252, is at the same time the discrete
 * logarithm of an Ed25519 public key (x·B) and of a secp256k1 public key
 * (x·G); a proof shows this without revealing x.
 *
 * General rules for every function below:
 *
 * - C11 and C++ alike; no function throws, and none ends the process because
 *   of what a caller passes in. Every pointer argument is checked for NULL and
 *   every length against what is needed before anything is read or written;
 *   a failed check is the error code QUORV_ERR_NULL_ARGUMENT or
 *   QUORV_ERR_BUFFER_TOO_SMALL, and output buffers are then left untouched.
 * - No global setup, no context object: every function may be called at any
 *   time from any number of threads at once. Randomness comes from the
 *   operating system (getrandom), directly or through a generator of the
 *   calling thread seeded from it.
 * - The caller owns every buffer it passes in; the library keeps no pointer
 *   past the return of a call and allocates nothing that outlives it.
 * - Buffers that a call reads must not overlap buffers that it writes.
 * - A failed allocation inside the library is the error QUORV_ERR_NO_MEMORY.
 * - The library still ends the process (a report on standard error, exit
 *   status 101) on a broken internal invariant and when the operating
 *   system's random source fails; no argument leads there.
 * - Secrets (the secret x and every blinding and nonce derived from it) are
 *   handled in constant time. The library's buffers and values that hold them
 *   are wiped before a call returns, on every path (errors and failed
 *   allocations included); copies that the compiler leaves in registers or
 *   in dead stack memory are beyond what C or C++ code can reach. The
 *   caller's own copy of x is the caller's to wipe.
 *
 * Byte orders follow each group's standard: x and Ed25519 values are
 * little-endian, secp256k1 coordinates big-endian. */
#ifndef QUORV_H
#define QUORV_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(QUORV_BUILDING) && defined(__GNUC__)
#define QUORV_API __attribute__((visibility("default")))
#else
#define QUORV_API
#endif

/* The size in bytes of the secret x. */
#define QUORV_SECRET_SIZE 32
/* The size in bytes of every proof that quorv_prove makes (the wire format
 * of a proof of 252 bits; quorv_check accepts no other size in the end). */
#define QUORV_PROOF_SIZE 64898
/* A size of error text buffer that holds every text quorv_check writes. */
#define QUORV_ERROR_TEXT_SIZE 256

/* Results of the functions. The numbers are stable: a code keeps its value in
 * every later version, and new codes get new numbers. */
typedef enum quorv_status {
  QUORV_OK = 0,

  /* Argument errors. */
  QUORV_ERR_NULL_ARGUMENT = 1,    /* a required pointer is NULL */
  QUORV_ERR_BUFFER_TOO_SMALL = 2, /* an output buffer is shorter than needed */
  QUORV_ERR_INVALID_SECRET = 3,   /* x is zero or x >= 2^252 */
  QUORV_ERR_NO_MEMORY = 4,        /* an allocation inside the library failed */

  /* Decoding errors of quorv_check: the bytes are not one proof. */
  QUORV_ERR_DECODE_TRUNCATED = 10, /* the input ends inside the proof */
  QUORV_ERR_DECODE_TRAILING = 11,  /* bytes are left after the proof */
  QUORV_ERR_DECODE_INVALID = 12,   /* an element is not a valid encoding */

  /* Checking errors of quorv_check: the bytes are a proof, a wrong one. */
  QUORV_ERR_SECP256K1_KEY_AT_INFINITY = 20,   /* the secp256k1 commitments add
                                                 up to the point at infinity */
  QUORV_ERR_INVALID_PEDERSEN_COMMITMENT = 21, /* wrong list sizes or sums */
  QUORV_ERR_INVALID_RING_SIGNATURE = 22,      /* a bit's ring check fails */
  QUORV_ERR_INVALID_PROOF_OF_KNOWLEDGE = 23   /* pok_0 or pok_1 fails */
} quorv_status;

/* The two public keys of one secret x. A plain record of bytes (no padding):
 *   ed25519        x·B in the 32-byte compressed Edwards-Y form (RFC 8032);
 *   secp256k1      x·G in the 33-byte compressed SEC 1 form (0x02 or 0x03,
 *                  then x-coordinate big-endian);
 *   secp256k1_x,   the affine coordinates of x·G, 32 bytes big-endian each
 *   secp256k1_y    (the same point as secp256k1, uncompressed). */
typedef struct quorv_public_keys {
  uint8_t ed25519[32];
  uint8_t secp256k1[33];
  uint8_t secp256k1_x[32];
  uint8_t secp256k1_y[32];
} quorv_public_keys;

/* The library's version, e.g. "0.1.0": a static NUL-terminated string, never
 * NULL, never to be freed. */
QUORV_API const char *quorv_version(void);

/* The name of a status code as a static NUL-terminated string, e.g.
 * "QUORV_ERR_INVALID_RING_SIGNATURE"; "QUORV_UNKNOWN_STATUS" for a number that
 * is no code. Never NULL, never to be freed. */
QUORV_API const char *quorv_status_name(int status);

/* Makes a proof that the secret x is the discrete logarithm of both its
 * Ed25519 and its secp256k1 public key.
 *
 * Arguments:
 *   proof         (out) buffer of proof_size bytes; on success its first
 *                 QUORV_PROOF_SIZE bytes hold the proof. The rest, and the
 *                 whole buffer on any error, is left unchanged.
 *   proof_size    the size of proof; at least QUORV_PROOF_SIZE.
 *   keys          (out, may be NULL) on success the two public keys of x;
 *                 untouched on error.
 *   secret        (in) the 32 bytes of x, little-endian; 0 < x < 2^252
 *                 (byte 31 below 0x10, not all bytes zero).
 * Returns:
 *   QUORV_OK                    the proof (and keys) are written;
 *   QUORV_ERR_NULL_ARGUMENT     proof or secret is NULL;
 *   QUORV_ERR_BUFFER_TOO_SMALL  proof_size < QUORV_PROOF_SIZE;
 *   QUORV_ERR_INVALID_SECRET    x is zero or x >= 2^252;
 *   QUORV_ERR_NO_MEMORY         an allocation failed.
 * Constant-time in x and in every blinding and nonce: only whether x is valid
 * shows. The proof is randomised (fresh blindings on every call), so two
 * calls with one x give different proofs, each accepted by quorv_check. */
QUORV_API quorv_status quorv_prove(uint8_t *proof, size_t proof_size,
                                   quorv_public_keys *keys,
                                   const uint8_t *secret);

/* Checks a proof: decodes proof_len bytes as one proof, derives both public
 * keys from the proof's own commitments (their sums) and verifies the proof
 * against them, in the order of the command-line checker (proofcheck), which
 * reports the same error for the same bytes.
 *
 * Arguments:
 *   proof            (in) the bytes to check; any content. May be NULL when
 *                    proof_len is 0 (the empty input).
 *   proof_len        their number; any value (the bytes must be readable).
 *   keys             (out, may be NULL) on QUORV_OK the two public keys that
 *                    the proof is about; untouched otherwise.
 *   error_text       (out, may be NULL) on a decoding or checking error the
 *                    checker's text for it (its debug form), e.g.
 *                    "InvalidRingSignature" or
 *                    "ParseFailed(\"data not consumed entirely when explicitly
 *                    deserializing\")"; "None" for a secp256k1 key at
 *                    infinity; the empty string on QUORV_OK and on the
 *                    argument and memory errors. Always NUL-terminated when
 *                    error_text_size > 0, cut short to error_text_size - 1
 *                    bytes if longer (the status does not change).
 *                    QUORV_ERROR_TEXT_SIZE bytes hold every text in full.
 *   error_text_size  the size of error_text; 0 writes nothing.
 * Returns:
 *   QUORV_OK                    the proof is valid for keys;
 *   QUORV_ERR_NULL_ARGUMENT     proof is NULL with a non-zero proof_len, or
 *                               error_text is NULL with a non-zero
 *                               error_text_size;
 *   QUORV_ERR_NO_MEMORY         an allocation failed;
 *   QUORV_ERR_DECODE_TRUNCATED, QUORV_ERR_DECODE_TRAILING,
 *   QUORV_ERR_DECODE_INVALID    the bytes do not decode as one proof;
 *   QUORV_ERR_SECP256K1_KEY_AT_INFINITY, QUORV_ERR_INVALID_PEDERSEN_COMMITMENT,
 *   QUORV_ERR_INVALID_RING_SIGNATURE, QUORV_ERR_INVALID_PROOF_OF_KNOWLEDGE
 *                               the proof decodes but is not valid.
 * Variable-time: a proof holds no secret. Reads only the bytes that decoding
 * reaches: a long input is refused as trailing bytes after one proof. */
QUORV_API quorv_status quorv_check(const uint8_t *proof, size_t proof_len,
                                   quorv_public_keys *keys, char *error_text,
                                   size_t error_text_size);

/* The two public keys of a secret x, without a proof (to compare with the
 * keys that quorv_check reports).
 *
 * Arguments:
 *   keys    (out) the two public keys of x; untouched on error.
 *   secret  (in) the 32 bytes of x, little-endian; 0 < x < 2^252.
 * Returns:
 *   QUORV_OK, QUORV_ERR_NULL_ARGUMENT (keys or secret is NULL),
 *   QUORV_ERR_INVALID_SECRET (x is zero or x >= 2^252),
 *   QUORV_ERR_NO_MEMORY.
 * Constant-time in x: only whether x is valid shows. */
QUORV_API quorv_status quorv_public_keys_from_secret(quorv_public_keys *keys,
                                                     const uint8_t *secret);

/* Whether the variable-time work of quorv_check (decoding, the commitment
 * sums and the ring checks) runs on the AVX-512 IFMA vector lanes: 1 where the
 * processor and the operating system offer them and quorv_use_portable_only
 * has not been called, else 0. Both paths give the same results; proof
 * generation always takes the portable one. Never fails. */
QUORV_API int quorv_vector_lanes_in_use(void);

/* From now on every call of the library in this process takes the portable
 * path, as on a processor without vector lanes; there is no way back. The one
 * global setting of the library: call it once, before the first other call
 * (a call already running in another thread finishes on the path it took;
 * the results are the same either way). Never fails; calling it again does
 * nothing more. */
QUORV_API void quorv_use_portable_only(void);

#ifdef __cplusplus
}
#endif

#endif /* QUORV_H */
