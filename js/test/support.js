// SPDX-License-Identifier: MIT
// What the package's tests share: where the package and the native build
// are, the native oracle (the C interface through the project's Python
// module), hex helpers, and the package imported from its assembled folder.
import { execFileSync, spawn } from 'node:child_process';
import { cpSync, existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { createInterface } from 'node:readline';
import { fileURLToPath, pathToFileURL } from 'node:url';
import path from 'node:path';

export const repo = path.resolve(fileURLToPath(new URL('../..', import.meta.url)));
// scripts/wasm assembles the package here; scripts/test builds the native
// release build in build/.
export const packageDir = path.resolve(process.env.QUORV_JS_PACKAGE || path.join(repo, 'build-wasm', 'package'));
export const nativeBuild = path.resolve(process.env.QUORV_NATIVE_BUILD || path.join(repo, 'build'));
export const fixtures = path.join(repo, 'tests', 'fixtures');

export const quorv = await import(pathToFileURL(path.join(packageDir, 'src', 'index.js')).href);

export const hex = (bytes) => Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength).toString('hex');
export const unhex = (s) => new Uint8Array(Buffer.from(s, 'hex'));

export function keysHex(keys) {
  return { ed25519: hex(keys.ed25519), secp256k1: hex(keys.secp256k1), secp256k1Uncompressed: hex(keys.secp256k1Uncompressed) };
}

// One oracle process for a test file: requests answered in order.
export function startOracle() {
  const child = spawn('python3', [path.join(repo, 'js', 'test', 'native_oracle.py')], {
    env: {
      ...process.env,
      // The module as the native build wrote it (its version filled in).
      PYTHONPATH: path.join(nativeBuild, 'python', 'module'),
      LD_LIBRARY_PATH: path.join(nativeBuild, 'lib'),
    },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  lines.on('line', (line) => waiting.shift()(JSON.parse(line)));
  return {
    ask(request) {
      return new Promise((resolve) => {
        waiting.push(resolve);
        child.stdin.write(JSON.stringify(request) + '\n');
      });
    },
    close() {
      child.stdin.end();
    },
  };
}

// What the package gives for a call, in the oracle's form.
export function outcome(fn) {
  try {
    const value = fn();
    return value === undefined ? { ok: true } : { ok: true, keys: keysHex(value) };
  } catch (e) {
    if (e instanceof quorv.QuorvError) return { ok: false, status: e.status, statusName: e.statusName, text: e.text };
    throw e;
  }
}

// A seed for the randomised cases: QUORV_TEST_SEED to replay one.
export function seeded(name) {
  const seed = Number(process.env.QUORV_TEST_SEED || Math.floor(Math.random() * 2 ** 31));
  console.log(`${name}: seed ${seed} (QUORV_TEST_SEED=${seed} replays it)`);
  let s = seed >>> 0 || 1;
  return () => {
    s ^= s << 13;
    s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5;
    s >>>= 0;
    return s;
  };
}

// A consumer folder (a copy of test/consumer) with the packed tarball
// installed, as `npm install` of it gives a user.
export function consumer() {
  const version = JSON.parse(readFileSync(path.join(packageDir, 'package.json'), 'utf8')).version;
  const tarball = path.join(path.dirname(packageDir), `quorv-${version}.tgz`);
  const dir = mkdtempSync(path.join(tmpdir(), 'quorv-consumer-'));
  cpSync(path.join(repo, 'js', 'test', 'consumer'), dir, { recursive: true });
  execFileSync('npm', ['install', '--no-audit', '--no-fund', '--no-save', '--offline', tarball], { cwd: dir, stdio: 'pipe' });
  return dir;
}

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm', '.txt': 'text/plain' };
// A static server of one folder on the loopback address.
export function serve(root) {
  const server = createServer((req, res) => {
    const file = path.join(root, decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/\/$/, '/index.html'));
    if (!file.startsWith(root) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': types[path.extname(file)] || 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

