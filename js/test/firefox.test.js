// SPDX-License-Identifier: MIT
// The offline page in a second browser: Debian's Firefox ESR, driven over
// WebDriver BiDi by puppeteer-core (playwright-core drives only its own
// patched Firefox). Over loopback HTTP and opened as a file: a valid and a
// damaged proof, the key comparison, no request off the page's origin.
// QUORV_FIREFOX names another binary.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';
import { quorv, fixtures, packageDir, repo, hex, serve } from './support.js';

const executablePath = process.env.QUORV_FIREFOX || '/usr/bin/firefox-esr';
const webDir = mkdtempSync(path.join(tmpdir(), 'quorv-web-firefox-'));
const validFile = path.join(fixtures, 'independent-random.proof');
const valid = readFileSync(validFile);
const keys = quorv.check(valid);
const damagedFile = path.join(webDir, '..', `${path.basename(webDir)}-damaged.proof`);

let browser;
let server;
let origin;
before(async () => {
  execFileSync('node', [path.join(repo, 'js', 'scripts', 'build-web.mjs'), packageDir, webDir], { stdio: 'pipe' });
  const damaged = Buffer.from(valid);
  damaged[20000] ^= 1;
  writeFileSync(damagedFile, damaged);
  browser = await puppeteer.launch({ browser: 'firefox', executablePath, headless: true, protocol: 'webDriverBiDi' });
  server = await serve(webDir);
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(async () => {
  await browser?.close();
  server?.close();
  rmSync(webDir, { recursive: true, force: true });
  rmSync(damagedFile, { force: true });
});

async function scenario(url, sameOrigin) {
  const page = await browser.newPage();
  const requests = [];
  const errors = [];
  page.on('request', (r) => requests.push(r.url()));
  page.on('pageerror', (e) => errors.push(String(e)));
  try {
    await page.goto(url);
    await page.waitForSelector('body[data-state="ready"]', { timeout: 30000 });
    const input = await page.$('#file');
    const checkFile = async (file) => {
      await page.evaluate(() => delete document.body.dataset.verdict);
      await input.uploadFile(file);
      await page.waitForSelector('body[data-verdict]', { timeout: 30000 });
      return page.evaluate(() => document.body.dataset.verdict);
    };
    assert.equal(await checkFile(validFile), 'valid');
    assert.equal(await page.$eval('#key-ed25519', (e) => e.textContent), hex(keys.ed25519));
    assert.equal(await page.$eval('#key-secp256k1-uncompressed', (e) => e.textContent), hex(keys.secp256k1Uncompressed));

    const compare = async (ed, secp) => {
      await page.evaluate(() => delete document.body.dataset.comparison);
      await page.$eval('#announced-ed25519', (e, v) => (e.value = v), ed);
      await page.$eval('#announced-secp256k1', (e, v) => (e.value = v), secp);
      await page.click('#compare-button');
      await page.waitForSelector('body[data-comparison]', { timeout: 30000 });
      return page.evaluate(() => document.body.dataset.comparison);
    };
    assert.equal(await compare(hex(keys.ed25519), hex(keys.secp256k1)), 'same');
    const other = quorv.check(readFileSync(path.join(fixtures, 'independent-x1.proof')));
    assert.equal(await compare(hex(other.ed25519), hex(keys.secp256k1)), 'other');

    assert.equal(await checkFile(damagedFile), 'refused');
    assert.match(await page.$eval('#verdict', (e) => e.textContent), /QUORV_ERR_INVALID_RING_SIGNATURE: InvalidRingSignature/);
    assert.deepEqual(errors, []);
    assert.ok(requests.length > 0);
    for (const r of requests) {
      assert.ok(r.startsWith('blob:') || r.startsWith('data:') || sameOrigin(r), `a request left the page's origin: ${r}`);
    }
  } finally {
    await page.close();
  }
}

test('Firefox: the page over HTTP checks, refuses and compares', async () => {
  await scenario(`${origin}/`, (r) => r.startsWith(`${origin}/`));
});

test('Firefox: the page opened as a file', async () => {
  await scenario(pathToFileURL(path.join(webDir, 'index.html')).href, (r) => r.startsWith(pathToFileURL(webDir).href));
});
