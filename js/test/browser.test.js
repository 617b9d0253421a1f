// SPDX-License-Identifier: MIT
// The offline page and the Vite-built consumer in headless Chromium
// (Debian's chromium, driven by playwright-core): load, check a valid and a
// damaged proof, compare announced keys, make a proof and download both
// files, the page opened as a file too; every request the browser makes
// stays on the page's own origin. QUORV_CHROMIUM names another browser
// binary; QUORV_SCREENSHOT_DIR keeps the screenshots (default build-wasm/).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';
import { quorv, fixtures, packageDir, repo, hex, consumer, serve } from './support.js';

const executablePath = process.env.QUORV_CHROMIUM || '/usr/bin/chromium';
const buildDir = path.dirname(packageDir);
// The page built afresh from js/web for this file's tests.
const webDir = mkdtempSync(path.join(tmpdir(), 'quorv-web-'));
const shots = process.env.QUORV_SCREENSHOT_DIR || buildDir;
const validFile = path.join(fixtures, 'independent-random.proof');
const valid = new Uint8Array(readFileSync(validFile));
const keys = quorv.check(valid);

let browser;
let server;
let origin;
before(async () => {
  execFileSync('node', [path.join(repo, 'js', 'scripts', 'build-web.mjs'), packageDir, webDir], { stdio: 'pipe' });
  browser = await chromium.launch({ executablePath, args: ['--no-sandbox'] });
  server = await serve(webDir);
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(async () => {
  await browser?.close();
  server?.close();
  rmSync(webDir, { recursive: true, force: true });
});

// A page whose every request is recorded, and whose console errors fail.
async function open(url) {
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  const requests = [];
  const errors = [];
  page.on('request', (r) => requests.push(r.url()));
  context.on('request', (r) => requests.push(r.url()));
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
  await page.goto(url);
  return { page, context, requests, errors };
}

function assertLocal(requests, allowed) {
  assert.ok(requests.length > 0, 'requests were recorded');
  for (const url of requests) {
    const ok = url.startsWith('blob:') || url.startsWith('data:') || allowed(url);
    assert.ok(ok, `a request left the page's origin: ${url}`);
  }
}

async function ready(page) {
  await page.waitForSelector('body[data-state="ready"]', { timeout: 30000 });
}

async function checkFile(page, file) {
  await page.evaluate(() => delete document.body.dataset.verdict);
  await page.setInputFiles('#file', file);
  await page.waitForSelector('body[data-verdict]', { timeout: 30000 });
  return page.evaluate(() => document.body.dataset.verdict);
}

test('the page checks a valid and a damaged proof and compares the announced keys', async () => {
  const { page, context, requests, errors } = await open(`${origin}/`);
  try {
    await ready(page);
    assert.equal(await page.textContent('#version'), quorv.version);

    assert.equal(await checkFile(page, validFile), 'valid');
    assert.equal(await page.textContent('#key-ed25519'), hex(keys.ed25519));
    assert.equal(await page.textContent('#key-secp256k1'), hex(keys.secp256k1));
    assert.equal(await page.textContent('#key-secp256k1-uncompressed'), hex(keys.secp256k1Uncompressed));
    assert.equal(await page.textContent('#key-secp256k1-x'), hex(keys.secp256k1Uncompressed.subarray(1, 33)));

    const other = quorv.check(new Uint8Array(readFileSync(path.join(fixtures, 'independent-x1.proof'))));
    const compare = async (ed, secp) => {
      await page.evaluate(() => delete document.body.dataset.comparison);
      await page.fill('#announced-ed25519', ed);
      await page.fill('#announced-secp256k1', secp);
      await page.click('#compare-button');
      await page.waitForSelector('body[data-comparison]', { timeout: 30000 });
      return [await page.evaluate(() => document.body.dataset.comparison), await page.textContent('#comparison')];
    };
    const [same] = await compare(hex(keys.ed25519), ` 0x${hex(keys.secp256k1Uncompressed)}\n`);
    assert.equal(same, 'same');
    const [differs, text] = await compare(hex(keys.ed25519), hex(other.secp256k1));
    assert.equal(differs, 'other');
    assert.match(text, /its secp256k1 key is not the one you entered/);
    const [both] = await compare(hex(other.ed25519), hex(other.secp256k1));
    assert.equal(both, 'other');
    assert.match(await page.textContent('#comparison'), /neither key/);
    const [invalid] = await compare(hex(keys.ed25519), `05${hex(keys.secp256k1).slice(2)}`);
    assert.equal(invalid, 'invalid');
    await compare(hex(keys.ed25519), hex(keys.secp256k1));
    await page.screenshot({ path: path.join(shots, 'page-valid.png'), fullPage: true });

    // A damaged copy: one byte of a ring signature.
    const damaged = Buffer.from(valid);
    damaged[20000] ^= 1;
    await page.evaluate(() => delete document.body.dataset.verdict);
    await page.setInputFiles('#file', { name: 'damaged.proof', mimeType: 'application/octet-stream', buffer: damaged });
    await page.waitForSelector('body[data-verdict]');
    assert.equal(await page.evaluate(() => document.body.dataset.verdict), 'refused');
    assert.match(await page.textContent('#verdict'), /a ring signature does not hold.*QUORV_ERR_INVALID_RING_SIGNATURE: InvalidRingSignature/s);
    assert.equal(await page.isHidden('#keys'), true, 'no keys shown for a refused proof');
    await page.screenshot({ path: path.join(shots, 'page-refused.png'), fullPage: true });

    // A file longer than any proof: refused as bytes left after one.
    const long = Buffer.alloc(valid.length + (17 << 20));
    long.set(valid);
    await page.evaluate(() => delete document.body.dataset.verdict);
    await page.setInputFiles('#file', { name: 'long.proof', mimeType: 'application/octet-stream', buffer: long });
    await page.waitForSelector('body[data-verdict]');
    assert.match(await page.textContent('#verdict'), /bytes after the proof.*QUORV_ERR_DECODE_TRAILING/s);
    assert.deepEqual(errors, []);
    assertLocal(requests, (url) => url.startsWith(`${origin}/`));
  } finally {
    await context.close();
  }
});

test('the page makes a proof whose downloads are the proof and its secret', async () => {
  const { page, context, requests, errors } = await open(`${origin}/`);
  try {
    await ready(page);
    await page.click('#make');
    await page.waitForSelector('#made:not([hidden])', { timeout: 60000 });
    const fetchDownload = async (selector) => {
      const [download] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
      return new Uint8Array(readFileSync(await download.path()));
    };
    const proof = await fetchDownload('#download-proof');
    const secret = await fetchDownload('#download-key');
    assert.equal(secret.length, 32);
    const made = quorv.check(proof);
    assert.deepEqual(made, quorv.publicKeys(secret), 'the key file is the secret of the proof');
    assert.match(await page.textContent('#made-keys'), new RegExp(hex(made.ed25519)));
    assert.deepEqual(errors, []);
    assertLocal(requests, (url) => url.startsWith(`${origin}/`));
  } finally {
    await context.close();
  }
});

test('the page works opened as a file', async () => {
  const { page, context, requests, errors } = await open(pathToFileURL(path.join(webDir, 'index.html')).href);
  try {
    await ready(page);
    assert.equal(await checkFile(page, validFile), 'valid');
    assert.equal(await page.textContent('#key-ed25519'), hex(keys.ed25519));
    await page.screenshot({ path: path.join(shots, 'page-file.png'), fullPage: true });
    assert.deepEqual(errors, []);
    assertLocal(requests, (url) => url.startsWith(pathToFileURL(webDir).href));
  } finally {
    await context.close();
  }
});

test('a page built with Vite from the packed package runs, on its thread and in a Worker', async () => {
  const dir = consumer();
  const tools = path.join(repo, 'js', 'test', 'node_modules', '.bin');
  const built = await (async () => {
    execFileSync(path.join(tools, 'vite'), ['build', dir], { cwd: dir, stdio: 'pipe' });
    return serve(path.join(dir, 'dist'));
  })();
  const site = `http://127.0.0.1:${built.address().port}`;
  const { page, context, requests, errors } = await open(`${site}/`);
  try {
    await page.waitForFunction(() => !/loading/.test(document.getElementById('worker').textContent), null, { timeout: 60000 });
    assert.equal(await page.textContent('#main'), `ok ${quorv.version}`);
    assert.equal(await page.textContent('#worker'), 'ok QUORV_ERR_DECODE_INVALID');
    assert.deepEqual(errors, []);
    assertLocal(requests, (url) => url.startsWith(`${site}/`));
  } finally {
    await context.close();
    built.close();
    rmSync(dir, { recursive: true, force: true });
  }
});
