// SPDX-License-Identifier: MIT
/** The two public keys of one secret x. */
export interface PublicKeys {
  /** x·B, 32 bytes, the compressed Edwards-Y form of RFC 8032. */
  readonly ed25519: Uint8Array;
  /** x·G, 33 bytes, compressed SEC 1 (0x02 or 0x03, then x). */
  readonly secp256k1: Uint8Array;
  /** x·G, 65 bytes, uncompressed SEC 1 (0x04, then x and y). */
  readonly secp256k1Uncompressed: Uint8Array;
}

/** A proof and the keys it binds. */
export interface Proof {
  /** PROOF_SIZE bytes. */
  readonly proof: Uint8Array;
  readonly keys: PublicKeys;
}

/** Any view of bytes: a Uint8Array, a Buffer, a DataView, another typed array. */
export type Bytes = ArrayBufferView;

/** A proof refused. */
export class QuorvError extends Error {
  /** The C interface's status code (include/quorv.h), e.g. 22. */
  readonly status: number;
  /** Its name, e.g. "QUORV_ERR_INVALID_RING_SIGNATURE". */
  readonly statusName: string;
  /** The checker's text for the failure, as proofcheck prints it. */
  readonly text: string;
  constructor(status: number, statusName: string, text: string);
}
/** The bytes are not one proof (truncated, trailing bytes, an invalid element). */
export class DecodeError extends QuorvError {}
/** A proof that is not valid, or (verify) a valid proof of other keys (QUORV_ERR_OTHER_KEYS). */
export class InvalidProof extends QuorvError {}

export const SECRET_SIZE: 32;
export const PROOF_SIZE: 64898;
export const ED25519_KEY_SIZE: 32;
export const SECP256K1_KEY_SIZE: 33;
export const SECP256K1_UNCOMPRESSED_KEY_SIZE: 65;

/** The library's version, e.g. "0.1.0". */
export const version: string;
/** Whether the vector lanes are in use: always false in WebAssembly. */
export const lanes: boolean;

/**
 * The keys that a valid proof binds; throws DecodeError or InvalidProof
 * otherwise, TypeError for an argument that is no ArrayBufferView. Any valid
 * proof passes, whoever's keys it binds: compare the keys, or call verify().
 */
export function check(proof: Bytes): PublicKeys;
/**
 * Returns only if the proof is valid and binds exactly these keys (Ed25519:
 * 32 bytes; secp256k1: 33 or 65 bytes). Throws DecodeError, InvalidProof
 * (statusName "QUORV_ERR_OTHER_KEYS" for a valid proof of other keys), or
 * RangeError for a key of the wrong length or no key's encoding.
 */
export function verify(proof: Bytes, ed25519Key: Bytes, secp256k1Key: Bytes): void;
/**
 * A proof of the secret (32 bytes, little-endian, 0 < x < 2^252) and its
 * keys. Without a secret a fresh one is drawn, used and wiped. Throws
 * RangeError for an invalid secret.
 */
export function prove(secret?: Bytes): Proof;
/** A fresh secret from the host's cryptographic generator; the caller wipes it (fill(0)). */
export function generateSecret(): Uint8Array;
/** The two public keys of a secret, without a proof. */
export function publicKeys(secret: Bytes): PublicKeys;
