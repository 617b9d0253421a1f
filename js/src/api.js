// SPDX-License-Identifier: MIT
// The error classes and sizes, shared by every entry point.
export {
  QuorvError,
  DecodeError,
  InvalidProof,
  SECRET_SIZE,
  PROOF_SIZE,
  ED25519_KEY_SIZE,
  SECP256K1_KEY_SIZE,
  SECP256K1_UNCOMPRESSED_KEY_SIZE,
} from './core.js';
