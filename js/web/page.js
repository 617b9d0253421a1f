// SPDX-License-Identifier: MIT
// The page: reads a proof file, checks it in a Worker, compares its keys with
// the announced ones and makes proofs. A classic script, and the Worker made
// from a Blob of this page's own worker source (quorv-worker-source.js), so
// that the page works from a web server and opened as a file alike.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');

  // The Worker and its calls: {id, op, args} out, {id, value | error} back.
  const worker = new Worker(URL.createObjectURL(new Blob([self.QUORV_WORKER_SOURCE], { type: 'text/javascript' })));
  const pending = new Map();
  let next = 1;
  worker.addEventListener('message', (event) => {
    const { id, value, error } = event.data;
    const entry = pending.get(id);
    if (!entry) return;
    pending.delete(id);
    if (error) entry.reject(error);
    else entry.resolve(value);
  });
  worker.addEventListener('error', (event) => {
    $('status').textContent = `The checker could not start: ${event.message || 'unknown error'}`;
    document.body.dataset.state = 'failed';
  });
  const call = (op, ...args) =>
    new Promise((resolve, reject) => {
      const id = next++;
      pending.set(id, { resolve, reject });
      worker.postMessage({ id, op, args });
    });

  // What a refusal means, in words; the checker's own text below it.
  const explain = {
    QUORV_ERR_DECODE_TRUNCATED: 'The file ends too early: it is not a whole proof.',
    QUORV_ERR_DECODE_TRAILING: 'The file has bytes after the proof: it is not one proof.',
    QUORV_ERR_DECODE_INVALID: 'The file is not a proof: one of its parts is not a valid encoding.',
    QUORV_ERR_SECP256K1_KEY_AT_INFINITY: 'The proof is invalid: its secp256k1 key is the point at infinity.',
    QUORV_ERR_INVALID_PEDERSEN_COMMITMENT: 'The proof is invalid: its commitments do not add up.',
    QUORV_ERR_INVALID_RING_SIGNATURE: 'The proof is invalid: a ring signature does not hold.',
    QUORV_ERR_INVALID_PROOF_OF_KNOWLEDGE: 'The proof is invalid: the proof of knowledge of the secret fails.',
  };

  function show(box, good, headline, detail) {
    box.hidden = false;
    box.className = `verdict ${good ? 'good' : 'bad'}`;
    box.textContent = headline;
    if (detail) {
      const small = document.createElement('small');
      small.textContent = detail;
      box.append(small);
    }
  }

  let proof = null; // the bytes of the proof on the page, when it is valid

  // The decoder reads at most the largest encoding (three lists of 65,535
  // entries and the proofs of knowledge) and refuses one byte more as it
  // refuses any longer input: a huge file is read no further than that.
  const READ_AT_MOST = 3 * 2 + 65535 * (32 + 33 + 192) + 2 * 64 + 1;

  async function checkFile(file) {
    const bytes = new Uint8Array(await file.slice(0, READ_AT_MOST).arrayBuffer());
    proof = null;
    show($('verdict'), true, `Checking ${file.name}…`);
    $('verdict').className = 'verdict';
    $('keys').hidden = true;
    $('comparison').hidden = true;
    $('compare-button').disabled = true;
    try {
      const keys = await call('check', bytes);
      proof = bytes;
      show($('verdict'), true, `Valid proof: ${file.name}`, 'It binds the keys below. Compare them with the keys you were announced.');
      $('key-ed25519').textContent = hex(keys.ed25519);
      $('key-secp256k1').textContent = hex(keys.secp256k1);
      $('key-secp256k1-uncompressed').textContent = hex(keys.secp256k1Uncompressed);
      $('key-secp256k1-x').textContent = hex(keys.secp256k1Uncompressed.subarray(1, 33));
      $('key-secp256k1-y').textContent = hex(keys.secp256k1Uncompressed.subarray(33));
      $('keys').hidden = false;
      $('compare-button').disabled = false;
      document.body.dataset.verdict = 'valid';
    } catch (e) {
      const headline = explain[e.statusName] || `The proof could not be checked: ${e.message}`;
      show($('verdict'), false, `Refused: ${file.name}. ${headline}`, e.statusName ? `${e.statusName}: ${e.text}` : '');
      document.body.dataset.verdict = 'refused';
    }
  }

  // Hexadecimal as people paste it: spaces, line breaks and a 0x are fine.
  function parseHex(text) {
    const clean = text.replace(/\s+/g, '').replace(/^0x/i, '');
    if (clean.length % 2 !== 0 || /[^0-9a-f]/i.test(clean)) return null;
    return Uint8Array.from(clean.match(/../g) || [], (b) => parseInt(b, 16));
  }

  async function compare(event) {
    event.preventDefault();
    const box = $('comparison');
    const ed = parseHex($('announced-ed25519').value);
    const secp = parseHex($('announced-secp256k1').value);
    if (!proof) return;
    if (!ed || ed.length !== 32) {
      show(box, false, 'The Ed25519 key must be 64 hexadecimal digits (32 bytes).');
      return;
    }
    if (!secp || (secp.length !== 33 && secp.length !== 65)) {
      show(box, false, 'The secp256k1 key must be 66 hexadecimal digits (33 bytes, starting 02 or 03) or 130 (65 bytes, starting 04).');
      return;
    }
    try {
      await call('verify', proof, ed, secp);
      show(box, true, 'Yes: this proof binds exactly these two keys.');
      document.body.dataset.comparison = 'same';
    } catch (e) {
      if (e.statusName === 'QUORV_ERR_OTHER_KEYS') {
        const which = e.text.includes('Ed25519') && e.text.includes('Secp256k1')
          ? 'neither key is the one you entered'
          : e.text.includes('Ed25519')
            ? 'its Ed25519 key is not the one you entered'
            : 'its secp256k1 key is not the one you entered';
        show(box, false, `No: the proof is valid, but ${which}. Do not rely on it for these keys.`, e.text);
        document.body.dataset.comparison = 'other';
      } else if (e.name === 'RangeError') {
        show(box, false, 'That is not a key: the digits you entered are no point of the curve.', e.message);
        document.body.dataset.comparison = 'invalid';
      } else {
        show(box, false, `The comparison failed: ${e.message}`);
      }
    }
  }

  let downloads = [];
  async function make() {
    $('make').disabled = true;
    for (const url of downloads) URL.revokeObjectURL(url);
    try {
      const secret = await call('generateSecret');
      const made = await call('prove', secret);
      const proofUrl = URL.createObjectURL(new Blob([made.proof], { type: 'application/octet-stream' }));
      const keyUrl = URL.createObjectURL(new Blob([secret], { type: 'application/octet-stream' }));
      secret.fill(0); // the Blob holds its own copy
      downloads = [proofUrl, keyUrl];
      $('download-proof').href = proofUrl;
      $('download-key').href = keyUrl;
      $('made-keys').textContent = `Ed25519 ${hex(made.keys.ed25519)} · secp256k1 ${hex(made.keys.secp256k1)}`;
      $('made').hidden = false;
    } catch (e) {
      $('made-keys').textContent = `No proof was made: ${e.message}`;
      $('made').hidden = false;
    } finally {
      $('make').disabled = false;
    }
  }

  $('file').addEventListener('change', () => {
    if ($('file').files.length) checkFile($('file').files[0]);
  });
  const drop = $('drop');
  drop.addEventListener('dragover', (e) => {
    e.preventDefault();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    if (e.dataTransfer.files.length) checkFile(e.dataTransfer.files[0]);
  });
  $('compare').addEventListener('submit', compare);
  $('make').addEventListener('click', make);

  call('info').then(
    (info) => {
      $('version').textContent = info.version;
      $('status').textContent = 'Ready.';
      $('make').disabled = false;
      document.body.dataset.state = 'ready';
    },
    (e) => {
      $('status').textContent = `The checker could not start: ${e.message}`;
      document.body.dataset.state = 'failed';
    },
  );
})();
