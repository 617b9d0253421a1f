// SPDX-License-Identifier: MIT
// The messages of the Worker entry (worker.js in browsers, worker-node.js in
// Node worker threads): {id, op, args} in, {id, value} or {id, error} out.
// `quorv/client` is the other side.
import * as quorv from 'quorv';

// A secret arrives as this thread's own copy of the caller's bytes: wiped
// once used.
function withSecret(secret, fn) {
  try {
    return fn(secret);
  } finally {
    if (ArrayBuffer.isView(secret)) new Uint8Array(secret.buffer, secret.byteOffset, secret.byteLength).fill(0);
  }
}

const ops = {
  check: (proof) => quorv.check(proof),
  verify: (proof, ed25519Key, secp256k1Key) => quorv.verify(proof, ed25519Key, secp256k1Key),
  prove: (secret) => withSecret(secret, quorv.prove),
  generateSecret: () => quorv.generateSecret(),
  publicKeys: (secret) => withSecret(secret, quorv.publicKeys),
  info: () => ({ version: quorv.version, lanes: quorv.lanes }),
};

function errorRecord(e) {
  const record = { name: e && e.name, message: String(e && e.message) };
  if (e instanceof quorv.QuorvError) Object.assign(record, { status: e.status, statusName: e.statusName, text: e.text });
  return record;
}

export function handle(message, reply) {
  const { id, op, args } = message || {};
  const fn = Object.hasOwn(ops, op) ? ops[op] : null;
  if (fn === null) {
    reply({ id, error: { name: 'TypeError', message: `quorv worker: no operation ${String(op)}` } });
    return;
  }
  try {
    reply({ id, value: fn(...(Array.isArray(args) ? args : [])) });
  } catch (e) {
    reply({ id, error: errorRecord(e) });
  }
}

