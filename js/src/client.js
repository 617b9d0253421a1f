// SPDX-License-Identifier: MIT
// The page's side of `quorv/worker`: the package's functions as promises,
// answered by a Worker (a web Worker or a Node worker thread) that runs
// src/worker.js. Errors come back as the same classes.
export { DecodeError, InvalidProof, QuorvError } from './api.js';
import { DecodeError, InvalidProof, QuorvError } from './api.js';

function rebuild(e) {
  if (e.name === 'DecodeError') return new DecodeError(e.status, e.statusName, e.text);
  if (e.name === 'InvalidProof') return new InvalidProof(e.status, e.statusName, e.text);
  if (e.name === 'QuorvError') return new QuorvError(e.status, e.statusName, e.text);
  if (e.name === 'TypeError') return new TypeError(e.message);
  if (e.name === 'RangeError') return new RangeError(e.message);
  return new Error(e.message);
}

export function connect(worker) {
  let next = 1;
  const pending = new Map();
  const onMessage = (data) => {
    const entry = pending.get(data && data.id);
    if (!entry) return;
    pending.delete(data.id);
    if (data.error) entry.reject(rebuild(data.error));
    else entry.resolve(data.value);
  };
  const onError = (event) => {
    const err = new Error(`quorv worker failed: ${event && event.message ? event.message : String(event)}`);
    for (const entry of pending.values()) entry.reject(err);
    pending.clear();
  };
  if (typeof worker.addEventListener === 'function') {
    worker.addEventListener('message', (event) => onMessage(event.data));
    worker.addEventListener('error', onError);
  } else {
    worker.on('message', onMessage);
    worker.on('error', onError);
  }
  const send = (op, ...args) =>
    new Promise((resolve, reject) => {
      const id = next++;
      pending.set(id, { resolve, reject });
      worker.postMessage({ id, op, args });
    });
  return {
    check: (proof) => send('check', proof),
    verify: (proof, ed25519Key, secp256k1Key) => send('verify', proof, ed25519Key, secp256k1Key),
    prove: (secret) => send('prove', secret),
    generateSecret: () => send('generateSecret'),
    publicKeys: (secret) => send('publicKeys', secret),
    info: () => send('info'),
  };
}
