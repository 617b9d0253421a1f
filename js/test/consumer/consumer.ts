// SPDX-License-Identifier: MIT
// A TypeScript caller of the package: compiled with tsc --noEmit --strict by
// test/package.test.js against the declarations in the packed tarball.
import {
  check,
  verify,
  prove,
  generateSecret,
  publicKeys,
  version,
  lanes,
  DecodeError,
  InvalidProof,
  QuorvError,
  PROOF_SIZE,
  type PublicKeys,
} from 'quorv';
import { connect, type QuorvClient } from 'quorv/client';

const secret: Uint8Array = generateSecret();
const made = prove(secret);
const proofBytes: Uint8Array = made.proof;
const keys: PublicKeys = check(new DataView(proofBytes.buffer));
verify(proofBytes, keys.ed25519, keys.secp256k1Uncompressed);
const same: PublicKeys = publicKeys(secret);
const size: 64898 = PROOF_SIZE;
const info: string = `${version} ${lanes ? 'lanes' : 'portable'} ${size} ${same.secp256k1.length}`;
secret.fill(0);

try {
  check(proofBytes.subarray(1));
} catch (e) {
  if (e instanceof DecodeError || e instanceof InvalidProof) {
    const status: number = e.status;
    const text: string = e.text;
    console.log(status, e.statusName, text, info);
  } else if (e instanceof QuorvError) {
    throw e;
  }
}

export async function viaWorker(worker: Worker): Promise<PublicKeys> {
  const client: QuorvClient = connect(worker);
  const { version: v } = await client.info();
  console.log(v);
  return client.check(proofBytes);
}
