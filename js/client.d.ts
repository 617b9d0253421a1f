// SPDX-License-Identifier: MIT
import type { Bytes, Proof, PublicKeys } from './index.js';
export { DecodeError, InvalidProof, QuorvError } from './index.js';

/** The package's functions answered by a Worker running `quorv/worker`. */
export interface QuorvClient {
  check(proof: Bytes): Promise<PublicKeys>;
  verify(proof: Bytes, ed25519Key: Bytes, secp256k1Key: Bytes): Promise<void>;
  prove(secret?: Bytes): Promise<Proof>;
  generateSecret(): Promise<Uint8Array>;
  publicKeys(secret: Bytes): Promise<PublicKeys>;
  info(): Promise<{ version: string; lanes: boolean }>;
}

/** A web Worker, or a Node worker thread. */
export type WorkerLike =
  | { postMessage(message: unknown): void; addEventListener(type: string, listener: (event: any) => void): void }
  | { postMessage(message: unknown): void; on(type: string, listener: (value: any) => void): void };

export function connect(worker: WorkerLike): QuorvClient;
