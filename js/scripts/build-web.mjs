// SPDX-License-Identifier: MIT
// Builds the offline page (js/web) into a folder of static files:
//   node js/scripts/build-web.mjs PACKAGE_DIR OUT_DIR
// The page's Worker is one classic script kept as text
// (quorv-worker-source.js sets self.QUORV_WORKER_SOURCE) and started from a
// Blob, since a page opened as a file may load neither ES modules nor worker
// files: the module's loader made classic, the package's core (src/core.js
// without its `export` words), the module's bytes in base64, and the message
// handler of src/worker-ops.js.
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const [packageDir, out] = process.argv.slice(2);
if (!packageDir || !out) {
  console.error('usage: build-web.mjs PACKAGE_DIR OUT_DIR');
  process.exit(2);
}
const web = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'web');
const read = (...p) => readFileSync(path.join(packageDir, ...p), 'utf8');

// Each rewrite must find what it rewrites: a new emscripten or a changed
// source fails here, not in a browser.
function rewrite(text, from, to, what) {
  const parts = text.split(from);
  if (parts.length < 2) throw new Error(`build-web: ${what}: "${from}" not found`);
  return parts.join(to);
}

let loader = read('dist', 'quorv-module.mjs');
loader = rewrite(loader, 'export default createQuorvModule;', '', 'the loader\'s export');
// Its own address serves only to find the .wasm, which it is given instead
// (a Blob's address is no base for another).
loader = rewrite(loader, 'var _scriptDir = import.meta.url;', 'var _scriptDir = undefined;', 'the loader\'s address');
loader = rewrite(loader, 'new URL("quorv-module.wasm",import.meta.url).toString()', '"quorv-module.wasm"', 'the module\'s address');

let core = read('src', 'core.js');
core = rewrite(core, '\nexport ', '\n', 'the exports of core.js');

let ops = read('src', 'worker-ops.js');
ops = rewrite(ops, "import * as quorv from 'quorv';", '', 'the import of worker-ops.js');
ops = rewrite(ops, '\nexport function handle', '\nfunction handle', 'the export of worker-ops.js');

const wasm = readFileSync(path.join(packageDir, 'dist', 'quorv-module.wasm')).toString('base64');
const source = `'use strict';
${loader}
${core}
const quorv = (() => {
  const bytes = Uint8Array.from(atob(${JSON.stringify(wasm)}), (c) => c.charCodeAt(0));
  return { ...createQuorv(createQuorvModule, new WebAssembly.Module(bytes)), QuorvError };
})();
${ops}
self.addEventListener('message', (event) => handle(event.data, (reply) => self.postMessage(reply)));
`;

rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });
writeFileSync(path.join(out, 'quorv-worker-source.js'), `self.QUORV_WORKER_SOURCE = ${JSON.stringify(source)};\n`);
for (const f of ['index.html', 'page.css', 'page.js']) copyFileSync(path.join(web, f), path.join(out, f));
copyFileSync(path.join(packageDir, 'THIRD-PARTY-NOTICES'), path.join(out, 'NOTICES.txt'));
console.log(`build-web: ${out}`);
