/* SPDX-License-Identifier: MIT */
/* quorv: the C interface to the cross-group discrete-logarithm-equality
 * proof. One secret integer x, 0 < x < 2^252, is at the same time the discrete
 * logarithm of an Ed25519 public key (x·B) and of a secp256k1 public key
 * (x·G); a proof shows this without revealing x.
 *
 * General rules for every function below:
 *
 * - C99 and C++ alike; no function throws, and none ends the process because
 *   of what a caller passes in. Every pointer argument is checked for NULL and
 *   every length against what is needed before anything is read or written.
 * - Argument errors (QUORV_ERR_NULL_ARGUMENT, QUORV_ERR_BUFFER_TOO_SMALL,
 *   QUORV_ERR_INVALID_SECRET, QUORV_ERR_INVALID_KEY) are found before any
 *   work is done, and leave every output untouched: buffers, key records and
 *   error_text alike. Every other error leaves the outputs that a function
 *   writes on success untouched, and writes error_text as that function
 *   says.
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
 * - Every function that returns a status, and quorv_secret_is_valid, is
 *   declared with QUORV_WARN_UNUSED_RESULT: a compiler that knows the
 *   attribute warns when the result is ignored (GCC even through a cast to
 *   void).
 *
 * Byte orders follow each group's standard: x and Ed25519 values are
 * little-endian, secp256k1 coordinates big-endian.
 *
 * The secret and the two groups' private keys:
 *
 * - x is the secp256k1 private key: 32 bytes big-endian, so reverse the 32
 *   bytes of x. A secp256k1 private key k (0 < k < n, big-endian) can serve
 *   as x only when k < 2^252, that is its first byte is below 0x10 (one
 *   random key in 16): reverse its bytes.
 * - x is the Ed25519 secret scalar as it is (32 bytes little-endian), and
 *   x·B its public key. It is not an RFC 8032 private key (a seed that is
 *   hashed with SHA-512 and clamped): a seed is not usable as x, and neither
 *   is the clamped scalar a of a seed, which is at least 2^254; a mod l (l the
 *   order of B) has the same public key and can serve as x when it is below
 *   2^252, which is all but certain. Signing with x needs an Ed25519 signer
 *   that takes a scalar, not a seed.
 *
 * Worked example, x = 0x0123456789abcdef:
 *   x (the secret bytes, as quorv_prove takes them)
 *     efcdab8967452301000000000000000000000000000000000000000000000000
 *   secp256k1 private key (the same bytes reversed)
 *     0000000000000000000000000000000000000000000000000123456789abcdef
 *   Ed25519 public key x·B (quorv_public_keys.ed25519)
 *     4007da55933fc4e347bc451b387cfef6b0dfec7b14da5aab1738f47c52f77b70
 *   secp256k1 public key x·G, compressed (quorv_public_keys.secp256k1)
 *     031a1fd15fce078234aa292fc024178056bf006433c9b4bd208f59eb4c9efec95b
 *   and uncompressed (quorv_secp256k1_uncompressed)
 *     041a1fd15fce078234aa292fc024178056bf006433c9b4bd208f59eb4c9efec95b
 *       a18af1fe46980989d3ff75bf9601121151ef46e2cfab8999408319ce8f3be725
 *
 * Versions: the macros below give the version of this header, the
 * quorv_version* functions that of the library the program runs with. A
 * program built with this header works with every library of the same
 * SONAME (libquorv.so.0) that has the same major version and a minor version
 * at least QUORV_VERSION_MINOR; the other releases of the same SONAME only
 * add functions and status codes. */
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

#if defined(__has_attribute)
#if __has_attribute(__warn_unused_result__)
#define QUORV_WARN_UNUSED_RESULT __attribute__((__warn_unused_result__))
#endif
#endif
#ifndef QUORV_WARN_UNUSED_RESULT
#define QUORV_WARN_UNUSED_RESULT
#endif

/* The version of this header. */
#define QUORV_VERSION_MAJOR 0
#define QUORV_VERSION_MINOR 1
#define QUORV_VERSION_PATCH 0
#define QUORV_VERSION_STRING "0.1.0"

/* The size in bytes of the secret x. */
#define QUORV_SECRET_SIZE 32
/* The size in bytes of every proof that quorv_prove makes (the wire format
 * of a proof of 252 bits; quorv_check accepts no other size in the end). */
#define QUORV_PROOF_SIZE 64898
/* A size of error text buffer that holds every text quorv_check and
 * quorv_verify write. */
#define QUORV_ERROR_TEXT_SIZE 256
/* The sizes of the key forms: the Ed25519 key, the compressed (0x02 or 0x03,
 * then x) and the uncompressed (0x04, then x and y) secp256k1 key. */
#define QUORV_ED25519_KEY_SIZE 32
#define QUORV_SECP256K1_KEY_SIZE 33
#define QUORV_SECP256K1_UNCOMPRESSED_KEY_SIZE 65

/* Results of the functions. The numbers are stable: a code keeps its value in
 * every later version, and new codes get new numbers. */
typedef enum quorv_status {
  QUORV_OK = 0,

  /* Argument errors. */
  QUORV_ERR_NULL_ARGUMENT = 1,    /* a required pointer is NULL */
  QUORV_ERR_BUFFER_TOO_SMALL = 2, /* an output buffer is shorter than needed */
  QUORV_ERR_INVALID_SECRET = 3,   /* x is zero or x >= 2^252 */
  QUORV_ERR_NO_MEMORY = 4,        /* an allocation inside the library failed
                                     (not an argument error) */
  QUORV_ERR_INVALID_KEY = 5,      /* a key given to quorv_verify is not a
                                     key's encoding */

  /* Decoding errors of quorv_check and quorv_verify: the bytes are not one
   * proof. */
  QUORV_ERR_DECODE_TRUNCATED = 10, /* the input ends inside the proof */
  QUORV_ERR_DECODE_TRAILING = 11,  /* bytes are left after the proof */
  QUORV_ERR_DECODE_INVALID = 12,   /* an element is not a valid encoding */

  /* Checking errors of quorv_check and quorv_verify: the bytes are a proof, a
   * wrong one. */
  QUORV_ERR_SECP256K1_KEY_AT_INFINITY = 20,   /* the secp256k1 commitments add
                                                 up to the point at infinity */
  QUORV_ERR_INVALID_PEDERSEN_COMMITMENT = 21, /* wrong list sizes or sums */
  QUORV_ERR_INVALID_RING_SIGNATURE = 22,      /* a bit's ring check fails */
  QUORV_ERR_INVALID_PROOF_OF_KNOWLEDGE = 23,  /* pok_0 or pok_1 fails */

  /* quorv_verify: a valid proof, of other keys than the expected ones. */
  QUORV_ERR_OTHER_KEYS = 30
} quorv_status;

/* The two public keys of one secret x. A plain record of bytes (no padding,
 * QUORV_PUBLIC_KEYS_SIZE bytes in all: quorv_public_keys_size()):
 *   ed25519        x·B in the 32-byte compressed Edwards-Y form (RFC 8032);
 *   secp256k1      x·G in the 33-byte compressed SEC 1 form (0x02 or 0x03,
 *                  then x-coordinate big-endian);
 *   secp256k1_x,   the affine coordinates of x·G, 32 bytes big-endian each
 *   secp256k1_y    (the same point as secp256k1, uncompressed; the 65-byte
 *                  uncompressed SEC 1 form is 0x04 followed by these 64
 *                  bytes: quorv_secp256k1_uncompressed writes it). */
typedef struct quorv_public_keys {
  uint8_t ed25519[32];
  uint8_t secp256k1[33];
  uint8_t secp256k1_x[32];
  uint8_t secp256k1_y[32];
} quorv_public_keys;
#define QUORV_PUBLIC_KEYS_SIZE 129

/* The library's version, e.g. "0.1.0": a static NUL-terminated string, never
 * NULL, never to be freed. */
QUORV_API const char *quorv_version(void);
/* The library's version as numbers: quorv_version() is
 * "MAJOR.MINOR.PATCH" of these three. */
QUORV_API int quorv_version_major(void);
QUORV_API int quorv_version_minor(void);
QUORV_API int quorv_version_patch(void);

/* The sizes above, for bindings that cannot read the macros: each returns its
 * macro's value. */
QUORV_API size_t quorv_secret_size(void);
QUORV_API size_t quorv_proof_size(void);
QUORV_API size_t quorv_error_text_size(void);
QUORV_API size_t quorv_public_keys_size(void);
QUORV_API size_t quorv_ed25519_key_size(void);
QUORV_API size_t quorv_secp256k1_key_size(void);
QUORV_API size_t quorv_secp256k1_uncompressed_key_size(void);

/* The name of a status code as a static NUL-terminated string, e.g.
 * "QUORV_ERR_INVALID_RING_SIGNATURE"; "QUORV_UNKNOWN_STATUS" for a number that
 * is no code. Never NULL, never to be freed. */
QUORV_API const char *quorv_status_name(int status);

/* Draws a fresh secret x from the operating system's random source (getrandom,
 * not a generator that a forked process would share): 32 random bytes with
 * the top four bits cleared, drawn again in the (2^-252) case of zero, the
 * way proofsmith draws its secret.
 *
 * Arguments:
 *   secret  (out) QUORV_SECRET_SIZE bytes; on success a valid x.
 * Returns:
 *   QUORV_OK, QUORV_ERR_NULL_ARGUMENT (secret is NULL).
 * The library keeps no copy; the caller wipes its own when done. */
QUORV_API QUORV_WARN_UNUSED_RESULT quorv_status
quorv_secret_generate(uint8_t *secret);

/* Whether the QUORV_SECRET_SIZE bytes at secret are a valid x: 1 when
 * 0 < x < 2^252 (byte 31 below 0x10, not all bytes zero), 0 otherwise and
 * when secret is NULL. Constant-time in x: only the answer shows. */
QUORV_API QUORV_WARN_UNUSED_RESULT int quorv_secret_is_valid(
    const uint8_t *secret);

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
QUORV_API QUORV_WARN_UNUSED_RESULT quorv_status
quorv_prove(uint8_t *proof, size_t proof_size, quorv_public_keys *keys,
            const uint8_t *secret);

/* Checks a proof: decodes proof_len bytes as one proof, derives both public
 * keys from the proof's own commitments (their sums) and verifies the proof
 * against them, in the order of the command-line checker (proofcheck), which
 * reports the same error for the same bytes. A success says that the proof
 * is valid for the keys it reports, whatever they are: compare them with the
 * keys expected, or call quorv_verify, which does.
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
 *                    infinity; the empty string on QUORV_OK and
 *                    QUORV_ERR_NO_MEMORY; untouched on the argument errors.
 *                    Always NUL-terminated when written, cut short to
 *                    error_text_size - 1 bytes if longer (the status does not
 *                    change). QUORV_ERROR_TEXT_SIZE bytes hold every text in
 *                    full.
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
QUORV_API QUORV_WARN_UNUSED_RESULT quorv_status
quorv_check(const uint8_t *proof, size_t proof_len, quorv_public_keys *keys,
            char *error_text, size_t error_text_size);

/* Verifies a proof against the keys the caller expects: QUORV_OK only for a
 * valid proof that binds exactly these two keys. quorv_check, then a
 * comparison of the keys it derives with the given ones.
 *
 * Arguments:
 *   proof, proof_len    as for quorv_check.
 *   ed25519_key         (in) QUORV_ED25519_KEY_SIZE bytes: the expected
 *                       Ed25519 key in its canonical compressed form (the
 *                       form that quorv_check reports; y below 2^255 - 19).
 *   secp256k1_key       (in) secp256k1_key_len bytes: the expected secp256k1
 *                       key, compressed (33 bytes: 0x02 or 0x03, then x) or
 *                       uncompressed (65 bytes: 0x04, then x and y), a point
 *                       of the curve with coordinates below p.
 *   secp256k1_key_len   QUORV_SECP256K1_KEY_SIZE or
 *                       QUORV_SECP256K1_UNCOMPRESSED_KEY_SIZE.
 *   error_text,         as for quorv_check; on QUORV_ERR_OTHER_KEYS the text
 *   error_text_size     names the keys that differ: "OtherKeys(Ed25519)",
 *                       "OtherKeys(Secp256k1)" or
 *                       "OtherKeys(Ed25519, Secp256k1)".
 * Returns, in this order of precedence:
 *   QUORV_ERR_NULL_ARGUMENT     ed25519_key or secp256k1_key is NULL, or as
 *                               for quorv_check;
 *   QUORV_ERR_INVALID_KEY       secp256k1_key_len is neither 33 nor 65, or a
 *                               key is not the encoding of a point as above
 *                               (wrong prefix, not on the curve, a
 *                               coordinate not below p, an Ed25519 encoding
 *                               that does not decompress or is not
 *                               canonical);
 *   the statuses of quorv_check for the proof, with its error text;
 *   QUORV_ERR_OTHER_KEYS        the proof is valid, for other keys;
 *   QUORV_OK                    the proof is valid for exactly these keys.
 * Variable-time: a proof and public keys hold no secret. */
QUORV_API QUORV_WARN_UNUSED_RESULT quorv_status
quorv_verify(const uint8_t *proof, size_t proof_len, const uint8_t *ed25519_key,
             const uint8_t *secp256k1_key, size_t secp256k1_key_len,
             char *error_text, size_t error_text_size);

/* The two public keys of a secret x, without a proof (to compare with the
 * keys that quorv_check reports, or to give to quorv_verify).
 *
 * Arguments:
 *   keys    (out) the two public keys of x; untouched on error.
 *   secret  (in) the 32 bytes of x, little-endian; 0 < x < 2^252.
 * Returns:
 *   QUORV_OK, QUORV_ERR_NULL_ARGUMENT (keys or secret is NULL),
 *   QUORV_ERR_INVALID_SECRET (x is zero or x >= 2^252),
 *   QUORV_ERR_NO_MEMORY.
 * Constant-time in x: only whether x is valid shows. */
QUORV_API QUORV_WARN_UNUSED_RESULT quorv_status
quorv_public_keys_from_secret(quorv_public_keys *keys, const uint8_t *secret);

/* Writes the 65-byte uncompressed SEC 1 form of the secp256k1 key of keys:
 * 0x04, then keys->secp256k1_x and keys->secp256k1_y. A copy of bytes: keys
 * is not checked beyond its pointer.
 *
 * Arguments:
 *   uncompressed  (out) QUORV_SECP256K1_UNCOMPRESSED_KEY_SIZE bytes.
 *   keys          (in) a record written by this library.
 * Returns:
 *   QUORV_OK, QUORV_ERR_NULL_ARGUMENT (uncompressed or keys is NULL). */
QUORV_API QUORV_WARN_UNUSED_RESULT quorv_status quorv_secp256k1_uncompressed(
    uint8_t *uncompressed, const quorv_public_keys *keys);

/* Whether the library's batch arithmetic runs on the AVX-512 IFMA vector
 * lanes: 1 where the processor and the operating system offer them and
 * quorv_use_portable_only has not been called, else 0. Both quorv_check (the
 * variable-time decoding, commitment sums and ring checks) and proof
 * generation (quorv_prove, its constant-time products) take the lanes then.
 * Both paths give the same results. Never fails. */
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
