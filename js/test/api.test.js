// SPDX-License-Identifier: MIT
// The package's own behaviour: argument errors, views of any kind, secrets
// wiped from the module's memory, no leak over many calls, and the module's
// restart after a fatal stop or a failed allocation.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { quorv, fixtures, repo, packageDir, hex } from './support.js';

const proof = new Uint8Array(readFileSync(path.join(fixtures, 'independent-x1.proof')));
const keys = quorv.check(proof);

test('version is the project version (VERSION), and the package says the same; no lanes', () => {
  const projectVersion = readFileSync(path.join(repo, 'VERSION'), 'utf8').split('\n')[0];
  assert.match(projectVersion, /^[0-9]+\.[0-9]+\.[0-9]+$/);
  assert.equal(quorv.version, projectVersion);
  assert.equal(JSON.parse(readFileSync(path.join(packageDir, 'package.json'), 'utf8')).version, projectVersion);
  assert.equal(quorv.lanes, false);
});

test('arguments that are no byte view are a TypeError, before any work', () => {
  const notViews = ['a string', 42, null, undefined, [1, 2, 3], new ArrayBuffer(32), { length: 32 }];
  for (const value of notViews) {
    const label = Object.prototype.toString.call(value);
    assert.throws(() => quorv.check(value), TypeError, `check(${label})`);
    assert.throws(() => quorv.verify(value, keys.ed25519, keys.secp256k1), TypeError, `verify proof ${label}`);
    assert.throws(() => quorv.verify(proof, value, keys.secp256k1), TypeError, `verify ed ${label}`);
    assert.throws(() => quorv.verify(proof, keys.ed25519, value), TypeError, `verify secp ${label}`);
    assert.throws(() => quorv.publicKeys(value), TypeError, `publicKeys(${label})`);
    if (value !== undefined) assert.throws(() => quorv.prove(value), TypeError, `prove(${label})`);
  }
});

test('lengths and secrets out of range are a RangeError', () => {
  const secret = (last, fill = 0) => {
    const s = new Uint8Array(32).fill(fill);
    s[31] = last;
    return s;
  };
  const cases = [
    ['verify, 31-byte Ed25519 key', () => quorv.verify(proof, keys.ed25519.subarray(1), keys.secp256k1)],
    ['verify, 33-byte Ed25519 key', () => quorv.verify(proof, Uint8Array.from([...keys.ed25519, 0]), keys.secp256k1)],
    ['verify, 32-byte secp256k1 key', () => quorv.verify(proof, keys.ed25519, keys.secp256k1.subarray(1))],
    ['verify, 64-byte secp256k1 key', () => quorv.verify(proof, keys.ed25519, keys.secp256k1Uncompressed.subarray(1))],
    ['verify, 66-byte secp256k1 key', () => quorv.verify(proof, keys.ed25519, Uint8Array.from([...keys.secp256k1Uncompressed, 0]))],
    ['secret of 31 bytes', () => quorv.publicKeys(new Uint8Array(31))],
    ['secret of 33 bytes', () => quorv.prove(new Uint8Array(33))],
    ['secret zero', () => quorv.publicKeys(new Uint8Array(32))],
    ['secret 2^252', () => quorv.prove(secret(0x10))],
    ['secret 2^256 - 1', () => quorv.publicKeys(secret(0xff, 0xff))],
  ];
  for (const [label, fn] of cases) assert.throws(fn, RangeError, label);
  // The largest valid secret, 2^252 - 1, is one.
  assert.equal(quorv.publicKeys(secret(0x0f, 0xff)).ed25519.length, 32);
});

test('any view of the bytes is read as the bytes it covers', () => {
  // The proof inside a larger buffer, at an odd offset, as several kinds of
  // view: only the viewed bytes count.
  const buffer = new ArrayBuffer(proof.length + 3);
  new Uint8Array(buffer).set(proof, 1);
  new Uint8Array(buffer)[0] = 0xaa;
  new Uint8Array(buffer)[proof.length + 1] = 0xbb;
  const views = [
    new Uint8Array(buffer, 1, proof.length),
    new DataView(buffer, 1, proof.length),
    Buffer.from(buffer, 1, proof.length),
    new Uint8ClampedArray(buffer, 1, proof.length),
  ];
  for (const view of views) {
    assert.deepEqual(hex(quorv.check(view).ed25519), hex(keys.ed25519), view.constructor.name);
  }
  // A 16-bit view over the whole proof (an even length): its bytes.
  const aligned = new ArrayBuffer(proof.length);
  new Uint8Array(aligned).set(proof);
  assert.equal(hex(quorv.check(new Uint16Array(aligned)).ed25519), hex(keys.ed25519));
});

test('the secret is nowhere in the module memory after a call, and the caller\'s copy is unchanged', () => {
  const m = quorv._instance();
  const find = (needle) => {
    const heap = m.HEAPU8;
    outer: for (let i = heap.indexOf(needle[0]); i !== -1; i = heap.indexOf(needle[0], i + 1)) {
      for (let j = 1; j < needle.length; j++) if (heap[i + j] !== needle[j]) continue outer;
      return i;
    }
    return -1;
  };
  // The secret's last 16 bytes: a freed block keeps all but its first ones
  // (the allocator's links), so a copy left behind shows there.
  const secret = quorv.generateSecret();
  const copy = secret.slice();
  const tail = secret.subarray(16);
  assert.equal(find(tail), -1, 'generateSecret left its secret in the module');
  quorv.publicKeys(secret);
  assert.equal(find(tail), -1, 'publicKeys left the secret in the module');
  quorv.prove(secret);
  assert.equal(find(tail), -1, 'prove left the secret in the module');
  assert.deepEqual(secret, copy);
  // The search finds a copy left in freed memory.
  const probe = m._malloc(32);
  m.HEAPU8.set(secret, probe);
  m._free(probe);
  assert.equal(find(tail), probe + 16);
  m.HEAPU8.fill(0, probe + 16, probe + 32);
});

function heapInUse() {
  const m = quorv._instance();
  const p = m._malloc(40);
  m._mallinfo(p);
  const used = new Uint32Array(m.HEAPU8.buffer, p, 10)[7]; // uordblks
  m._free(p);
  return used;
}

test('a thousand calls leave the heap where it was', () => {
  const bad = proof.slice();
  bad[9000] ^= 1;
  const calls = [
    () => quorv.check(proof.subarray(0, 100)),
    () => quorv.check(bad),
    () => quorv.verify(proof, keys.ed25519, Uint8Array.of(5, ...keys.secp256k1.subarray(1))),
    () => quorv.publicKeys(Uint8Array.of(7, ...new Uint8Array(31))),
    () => quorv.generateSecret(),
    () => quorv.publicKeys(new Uint8Array(32)),
  ];
  const run = (n) => {
    for (let i = 0; i < n; i++) {
      try {
        calls[i % calls.length]();
      } catch {
        // the refusals are the point here
      }
    }
  };
  run(calls.length * 4); // the library's tables and the allocator settle
  quorv.check(proof);
  quorv.prove();
  const before = heapInUse();
  run(1000);
  quorv.check(proof);
  quorv.prove();
  assert.equal(heapInUse(), before);
});

test('the library\'s fatal stop is a thrown Error; a fresh module takes over', () => {
  const first = quorv._instance();
  const secret = quorv.generateSecret();
  const saved = Object.getOwnPropertyDescriptor(globalThis, 'crypto');
  // No random source: the library stops (as it ends a native process).
  Object.defineProperty(globalThis, 'crypto', { value: undefined, configurable: true });
  try {
    // The secret is copied in, then the generator fails inside the proof.
    assert.throws(() => quorv.prove(secret), (e) => {
      assert.ok(!(e instanceof quorv.QuorvError));
      assert.match(e.message, /the library stopped \(exit status 101\)/);
      assert.match(e.message, /no random source/);
      return true;
    });
  } finally {
    Object.defineProperty(globalThis, 'crypto', saved);
  }
  assert.notEqual(quorv._instance(), first, 'the stopped module is discarded');
  assert.ok(first.HEAPU8.length > 0 && first.HEAPU8.every((b) => b === 0), 'the stopped module\'s memory is wiped');
  assert.equal(hex(quorv.check(proof).ed25519), hex(keys.ed25519));
  assert.equal(quorv.prove().proof.length, quorv.PROOF_SIZE);
});

test('memory exhausted inside the module is a thrown Error; a fresh module takes over', () => {
  const full = quorv._instance();
  // Take all the memory the module may grow to, then ask for a check.
  for (let size = 1 << 28; size >= 1 << 12; ) {
    if (full._malloc(size) === 0) size >>= 1;
  }
  assert.throws(() => quorv.check(proof), (e) => {
    assert.ok(!(e instanceof quorv.QuorvError));
    assert.match(e.message, /the module was restarted/);
    return true;
  });
  assert.notEqual(quorv._instance(), full);
  assert.equal(hex(quorv.check(proof).ed25519), hex(keys.ed25519));
});
