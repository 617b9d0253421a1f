// SPDX-License-Identifier: MIT
// The Worker entry through its client, in a Node worker thread: the same
// answers and the same error classes as the direct calls.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { Worker } from 'node:worker_threads';
import { quorv, fixtures, packageDir, hex } from './support.js';

const client = await import(pathToFileURL(path.join(packageDir, 'src', 'client.js')).href);
const worker = new Worker(new URL(pathToFileURL(path.join(packageDir, 'src', 'worker-node.js'))));
after(() => worker.terminate());
const q = client.connect(worker);
const proof = new Uint8Array(readFileSync(path.join(fixtures, 'independent-random.proof')));

test('check, verify and prove answer as the direct calls do', async () => {
  assert.deepEqual(await q.info(), { version: quorv.version, lanes: false });
  const keys = await q.check(proof);
  assert.deepEqual(keys, quorv.check(proof));
  assert.equal(await q.verify(proof, keys.ed25519, keys.secp256k1Uncompressed), undefined);
  const secret = await q.generateSecret();
  const made = await q.prove(secret);
  assert.deepEqual(made.keys, await q.publicKeys(secret));
  assert.deepEqual(quorv.check(made.proof), made.keys);
  assert.equal(secret.length, 32, 'the caller keeps its secret (the worker wipes its own copy)');
  assert.notEqual(hex(secret), '00'.repeat(32));
});

test('refusals arrive as the same classes with status and text', async () => {
  const bad = proof.slice();
  bad[20000] ^= 1;
  await assert.rejects(q.check(bad), (e) => {
    assert.ok(e instanceof quorv.InvalidProof && e instanceof quorv.QuorvError);
    assert.equal(e.statusName, 'QUORV_ERR_INVALID_RING_SIGNATURE');
    assert.equal(e.status, 22);
    assert.equal(e.text, 'InvalidRingSignature');
    return true;
  });
  await assert.rejects(q.check(proof.subarray(0, 10)), quorv.DecodeError);
  const keys = quorv.check(proof);
  await assert.rejects(q.verify(proof, keys.ed25519, keys.secp256k1.subarray(1)), RangeError);
  await assert.rejects(q.check('not bytes'), TypeError);
  // Calls in flight at once are answered each with its own result.
  const answers = await Promise.allSettled([q.check(proof), q.check(bad), q.check(proof)]);
  assert.deepEqual(answers.map((a) => a.status), ['fulfilled', 'rejected', 'fulfilled']);
});
