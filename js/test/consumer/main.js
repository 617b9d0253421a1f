// SPDX-License-Identifier: MIT
// A page built by Vite from the packed package: the functions on the page's
// thread and in a Worker bundled from the package's worker entry.
import { prove, check, version, DecodeError } from 'quorv';
import { connect } from 'quorv/client';

const hex = (b) => Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
const made = prove();
const main = hex(check(made.proof).ed25519) === hex(made.keys.ed25519) ? `ok ${version}` : 'keys differ';
document.getElementById('main').textContent = main;

const client = connect(new Worker(new URL('./worker.js', import.meta.url), { type: 'module' }));
try {
  const keys = await client.check(made.proof);
  let refused = 'accepted';
  try {
    await client.check(made.proof.subarray(1));
  } catch (e) {
    refused = e instanceof DecodeError ? e.statusName : `other ${e}`;
  }
  document.getElementById('worker').textContent =
    hex(keys.secp256k1) === hex(made.keys.secp256k1) ? `ok ${refused}` : 'keys differ';
} catch (e) {
  document.getElementById('worker').textContent = `failed ${e}`;
}
