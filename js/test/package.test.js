// SPDX-License-Identifier: MIT
// The package as npm packs it and as a caller gets it: the tarball holds
// only what the package needs; a TypeScript caller type-checks under
// --strict against its declarations; a Vite build of a page that uses it (on
// the page's thread and in a Worker) emits the module beside its code. The
// built page itself runs in test/browser.test.js.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { consumer, packageDir, repo } from './support.js';

const tools = path.join(repo, 'js', 'test', 'node_modules', '.bin');

test('npm pack lists the code, the module, the declarations, the licence and the notices, nothing else', () => {
  const [listing] = JSON.parse(execFileSync('npm', ['pack', '--dry-run', '--json', packageDir], { encoding: 'utf8' }));
  assert.equal(listing.name, 'quorv');
  assert.deepEqual(listing.files.map((f) => f.path).sort(), [
    'LICENSE',
    'README.md',
    'THIRD-PARTY-NOTICES',
    'client.d.ts',
    'dist/quorv-module.mjs',
    'dist/quorv-module.wasm',
    'index.d.ts',
    'package.json',
    'src/api.js',
    'src/browser.js',
    'src/client.js',
    'src/core.js',
    'src/index.js',
    'src/worker-node.js',
    'src/worker-ops.js',
    'src/worker.js',
    'worker.d.ts',
  ]);
  const manifest = JSON.parse(readFileSync(path.join(packageDir, 'package.json'), 'utf8'));
  assert.equal(manifest.dependencies, undefined, 'no runtime dependencies');
  assert.equal(manifest.engines.node, '>=20');
  assert.equal(manifest.license, 'MIT');
  assert.equal(
    readFileSync(path.join(packageDir, 'LICENSE'), 'utf8'),
    readFileSync(path.join(repo, 'LICENSE'), 'utf8'),
    "the tarball's LICENSE is the project's",
  );
  const notices = readFileSync(path.join(packageDir, 'THIRD-PARTY-NOTICES'), 'utf8');
  for (const part of ['==== libsodium', '==== libsecp256k1', '==== utf8proc', 'Unicode data license', '==== emscripten']) {
    assert.ok(notices.includes(part), `THIRD-PARTY-NOTICES has ${part}`);
  }
});

test('the declarations type-check a TypeScript caller under --strict', () => {
  const dir = consumer();
  try {
    execFileSync(path.join(tools, 'tsc'), ['-p', dir], { stdio: 'pipe' });
    // And they refuse what the package refuses: a string for a proof.
    writeFileSync(path.join(dir, 'bad.ts'), "import { check } from 'quorv';\ncheck('proof');\n");
    const config = JSON.parse(readFileSync(path.join(dir, 'tsconfig.json'), 'utf8'));
    writeFileSync(path.join(dir, 'tsconfig.bad.json'), JSON.stringify({ ...config, files: ['bad.ts'] }));
    assert.throws(
      () => execFileSync(path.join(tools, 'tsc'), ['-p', path.join(dir, 'tsconfig.bad.json')], { stdio: 'pipe' }),
      (e) => /bad\.ts\(2,7\): error TS2345/.test(String(e.stdout)),
    );
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a Vite build of a page that uses the package emits the module and a worker', () => {
  const dir = consumer();
  try {
    execFileSync(path.join(tools, 'vite'), ['build', dir], { cwd: dir, stdio: 'pipe' });
    const assets = readdirSync(path.join(dir, 'dist', 'assets'));
    assert.ok(assets.some((f) => /^quorv-module-.*\.wasm$/.test(f)), `the module among ${assets}`);
    assert.ok(assets.some((f) => /^worker-.*\.js$/.test(f)), `the worker among ${assets}`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
