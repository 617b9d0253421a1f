// SPDX-License-Identifier: MIT
// The package against the native C interface: every proof file of
// tests/fixtures, damaged copies of them and hostile inputs give the same
// status, text and keys in WebAssembly as natively, and proofs cross both
// ways.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { quorv, fixtures, hex, unhex, keysHex, outcome, startOracle, seeded } from './support.js';

const oracle = startOracle();
after(() => oracle.close());

const proofFiles = readdirSync(fixtures).filter((f) => f.endsWith('.proof')).sort();
const read = (name) => new Uint8Array(readFileSync(path.join(fixtures, name)));

async function sameAsNative(label, bytes) {
  const native = await oracle.ask({ op: 'check', proof: hex(bytes) });
  assert.deepEqual(outcome(() => quorv.check(bytes)), native, label);
  return native;
}

test('every proof file of tests/fixtures checks as natively', async () => {
  assert.ok(proofFiles.length >= 3, `proof files in ${fixtures}`);
  for (const name of proofFiles) await sameAsNative(name, read(name));
});

test('the known answers of tests/fixtures/expected.txt', () => {
  // name, then the Ed25519 key and the secp256k1 x and y; or ERR and the kind.
  for (const line of readFileSync(path.join(fixtures, 'expected.txt'), 'utf8').trim().split('\n')) {
    const [name, ...rest] = line.split(' ');
    const got = outcome(() => quorv.check(read(name)));
    if (rest[0] === 'ERR') {
      assert.equal(got.ok, false, name);
      assert.equal(got.text, rest[1], name);
    } else {
      assert.equal(got.ok, true, name);
      assert.equal(got.keys.ed25519, rest[0], name);
      assert.equal(got.keys.secp256k1Uncompressed, `04${rest[1]}${rest[2]}`, name);
    }
  }
});

// Where a damaged byte lands decides which check refuses it.
const regions = [
  ['Ed25519 count', 0, 2],
  ['Ed25519 commitments', 2, 8064],
  ['secp256k1 count', 8066, 2],
  ['secp256k1 commitments', 8068, 8316],
  ['ring count', 16384, 2],
  ['ring signatures', 16386, 48384],
  ['pok_0', 64770, 64],
  ['pok_1', 64834, 64],
];

test('damaged proofs are refused as natively (one byte changed per region)', async () => {
  const next = seeded('damaged proofs');
  const good = read('independent-random.proof');
  for (const [region, start, size] of regions) {
    for (let k = 0; k < 3; k++) {
      const bad = good.slice();
      const at = start + (next() % size);
      bad[at] ^= 1 + (next() % 255);
      await sameAsNative(`${region}, byte ${at}`, bad);
    }
  }
});

test('short, long and hostile inputs are refused as natively', async () => {
  const good = read('independent-random.proof');
  const cases = [
    ['empty', new Uint8Array(0)],
    ['one byte', good.slice(0, 1)],
    ['the counts only', good.slice(0, 2)],
    ['cut inside the secp256k1 list', good.slice(0, 9000)],
    ['one byte short', good.slice(0, good.length - 1)],
    ['one byte more', Uint8Array.from([...good, 0])],
    ['a proof twice', Uint8Array.from([...good, ...good])],
    ['zeros of a proof\'s size', new Uint8Array(good.length)],
  ];
  // A list of 65,535 entries (the largest count), every entry the identity
  // point's encoding: the decoder reads them all before the sizes fail.
  const big = new Uint8Array(2 + 65535 * 32 + 2);
  big[0] = 0xff;
  big[1] = 0xff;
  for (let i = 0; i < 65535; i++) big[2 + 32 * i] = 1;
  cases.push(['65,535 Ed25519 entries, then an empty list', big]);
  cases.push(['65,535 Ed25519 entries, then the end', big.subarray(0, big.length - 2)]);
  const wide = good.slice();
  wide[8066] = 0xff;
  wide[8067] = 0xff;
  cases.push(['a secp256k1 count of 65,535 in a proof-sized input', wide]);
  // Longer than the largest encoding: the package hands the module only its
  // first bytes, which must give the native answer for the whole input.
  const largest = 3 * 2 + 65535 * (32 + 33 + 192) + 2 * 64;
  const huge = new Uint8Array(largest + 4096);
  huge.set(good);
  cases.push(['a proof, then zeros to past the largest encoding', huge]);
  // Every entry a valid encoding (the Ed25519 identity, the secp256k1 key of
  // the x = 1 proof, ring scalars with the secp256k1 ones non-zero), the
  // proofs of knowledge taken from a real proof: all of it decodes.
  const lists = new Uint8Array(largest + 1);
  const g = good.subarray(8068, 8068 + 33);
  let at = 0;
  for (const [size, fill] of [
    [32, (p) => (lists[p] = 1)],
    [33, (p) => lists.set(g, p)],
    [192, (p) => [63, 127, 191].forEach((k) => (lists[p + k] = 1))],
  ]) {
    lists[at] = 0xff;
    lists[at + 1] = 0xff;
    at += 2;
    for (let i = 0; i < 65535; i++, at += size) fill(at);
  }
  lists.set(good.subarray(64770), at);
  cases.push(['three lists of 65,535 and one byte past the largest encoding', lists]);
  cases.push(['three lists of 65,535, exactly the largest encoding', lists.subarray(0, largest)]);
  const longer = new Uint8Array(largest + 4096);
  longer.set(lists);
  cases.push(['three lists of 65,535, then 4 kB more', longer]);
  for (const [label, bytes] of cases) await sameAsNative(label, bytes);
});

test('verify: the keys a proof binds, in both secp256k1 forms, and other keys', async () => {
  const proof = read('independent-random.proof');
  const own = quorv.check(proof);
  const other = quorv.check(read('independent-x1.proof'));
  const cases = [
    ['its own keys, compressed', own.ed25519, own.secp256k1],
    ['its own keys, uncompressed', own.ed25519, own.secp256k1Uncompressed],
    ['another Ed25519 key', other.ed25519, own.secp256k1],
    ['another secp256k1 key', own.ed25519, other.secp256k1Uncompressed],
    ['both keys another\'s', other.ed25519, other.secp256k1],
  ];
  for (const [label, ed, secp] of cases) {
    const native = await oracle.ask({ op: 'verify', proof: hex(proof), ed25519: hex(ed), secp256k1: hex(secp) });
    assert.deepEqual(outcome(() => quorv.verify(proof, ed, secp)), native, label);
  }
  // A damaged proof is refused before any key is compared.
  const bad = proof.slice();
  bad[16386] ^= 0x40;
  const native = await oracle.ask({ op: 'verify', proof: hex(bad), ed25519: hex(own.ed25519), secp256k1: hex(own.secp256k1) });
  assert.equal(native.ok, false);
  assert.deepEqual(outcome(() => quorv.verify(bad, own.ed25519, own.secp256k1)), native);
});

test('verify refuses what is no key, as the native interface does', async () => {
  const proof = read('independent-x1.proof');
  const own = quorv.check(proof);
  const notOnCurve = own.secp256k1.slice();
  notOnCurve[32] ^= 1;
  const cases = [
    ['secp256k1 prefix 05', own.ed25519, Uint8Array.from([5, ...own.secp256k1.subarray(1)])],
    ['secp256k1 x not on the curve', own.ed25519, Uint8Array.of(...own.secp256k1.subarray(0, 1), ...new Uint8Array(32).fill(0xff))],
    ['uncompressed point off the curve', own.ed25519, Uint8Array.from([...own.secp256k1Uncompressed.subarray(0, 64), own.secp256k1Uncompressed[64] ^ 1])],
    ['Ed25519 y = p (not canonical)', unhex('edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f'), own.secp256k1],
  ];
  for (const [label, ed, secp] of cases) {
    const native = await oracle.ask({ op: 'verify', proof: hex(proof), ed25519: hex(ed), secp256k1: hex(secp) });
    assert.equal(native.error, 'ValueError', `${label}: natively ${JSON.stringify(native)}`);
    assert.throws(() => quorv.verify(proof, ed, secp), RangeError, label);
  }
});

test('a proof made in WebAssembly is accepted natively with the same keys', async () => {
  const secret = quorv.generateSecret();
  const made = quorv.prove(secret);
  const native = await oracle.ask({ op: 'check', proof: hex(made.proof) });
  assert.deepEqual(native, { ok: true, keys: keysHex(made.keys) });
  assert.deepEqual(await oracle.ask({ op: 'public_keys', secret: hex(secret) }), { ok: true, keys: keysHex(made.keys) });
  secret.fill(0);
  // And one of a fresh secret drawn inside the module.
  const fresh = quorv.prove();
  assert.deepEqual(await oracle.ask({ op: 'check', proof: hex(fresh.proof) }), { ok: true, keys: keysHex(fresh.keys) });
});

test('a proof made natively is accepted in WebAssembly with the same keys', async () => {
  const native = await oracle.ask({ op: 'prove' });
  assert.equal(native.ok, true);
  const proof = unhex(native.proof);
  assert.deepEqual(keysHex(quorv.check(proof)), native.keys);
  quorv.verify(proof, unhex(native.keys.ed25519), unhex(native.keys.secp256k1));
});
