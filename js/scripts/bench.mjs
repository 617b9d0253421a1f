// SPDX-License-Identifier: MIT
// The package's figures beside the native library's, measured in the same
// minute: `node js/scripts/bench.mjs PACKAGE_DIR NATIVE_BUILD [RUNS]`
// (scripts/wasm --bench). Medians of RUNS calls after one warm-up; the time
// to ready is that of a fresh Node process importing the package (the
// median of RUNS processes); sizes are gzip -9 of each file the module needs.
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { gzipSync } from 'node:zlib';

const [packageDir, nativeBuild, runsArg] = process.argv.slice(2);
const runs = Number(runsArg || 15);
const here = path.dirname(fileURLToPath(import.meta.url));
const proofFile = path.join(here, '..', '..', 'tests', 'fixtures', 'independent-random.proof');
const entry = pathToFileURL(path.join(packageDir, 'src', 'index.js')).href;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function timeCalls(fn) {
  fn();
  const times = [];
  for (let i = 0; i < runs; i++) {
    const t = performance.now();
    fn();
    times.push(performance.now() - t);
  }
  return median(times);
}

const readyTimes = [];
for (let i = 0; i < runs; i++) {
  const script = `const t = performance.now(); await import(${JSON.stringify(entry)}); console.log(performance.now() - t);`;
  readyTimes.push(Number(execFileSync(process.execPath, ['--input-type=module', '-e', script], { encoding: 'utf8' })));
}

const quorv = await import(entry);
const proof = new Uint8Array(readFileSync(proofFile));
const wasm = { check_ms: timeCalls(() => quorv.check(proof)), prove_ms: timeCalls(() => quorv.prove()) };

const files = [
  ...['quorv-module.wasm', 'quorv-module.mjs'].map((f) => path.join(packageDir, 'dist', f)),
  ...readdirSync(path.join(packageDir, 'src')).map((f) => path.join(packageDir, 'src', f)),
];
const gz = (f) => gzipSync(readFileSync(f), { level: 9 }).length;
const wasmGz = gz(files[0]);
const allGz = files.reduce((n, f) => n + gz(f), 0);

const native = (mode) =>
  JSON.parse(
    execFileSync('python3', [path.join(here, 'native_times.py'), proofFile, String(runs), mode], {
      encoding: 'utf8',
      env: { ...process.env, LD_LIBRARY_PATH: path.join(nativeBuild, 'lib') },
    }),
  );
const lanes = native('auto');
const portable = native('portable');

const ms = (x) => `${x.toFixed(1)} ms`;
console.log(`figures: Node ${process.versions.node}, ${runs} runs each, medians`);
console.log(`  WebAssembly          check ${ms(wasm.check_ms)}   proof ${ms(wasm.prove_ms)}`);
console.log(`  native portable      check ${ms(portable.check_ms)}   proof ${ms(portable.prove_ms)}`);
console.log(
  `  native ${lanes.lanes ? 'lanes        ' : 'default (no lanes here)'} check ${ms(lanes.check_ms)}   proof ${ms(lanes.prove_ms)}`,
);
console.log(`  ready after import   ${ms(median(readyTimes))} (a fresh Node process, import to resolved)`);
console.log(`  size gzip -9         .wasm ${(wasmGz / 1000).toFixed(0)} kB, with the JavaScript ${(allGz / 1000).toFixed(0)} kB`);
