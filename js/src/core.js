// SPDX-License-Identifier: MIT
// The functions of the package over one WebAssembly instance of libquorv's C
// interface. Environment-neutral: the entry points (index.js for Node,
// browser.js for bundlers and pages) hand in the compiled module and the
// emscripten factory. No imports, and `export` only before top-level
// declarations: the page's worker is built from this file with those words
// taken out (scripts/build-web.mjs).

export const SECRET_SIZE = 32;
export const PROOF_SIZE = 64898;
export const ED25519_KEY_SIZE = 32;
export const SECP256K1_KEY_SIZE = 33;
export const SECP256K1_UNCOMPRESSED_KEY_SIZE = 65;

const ERROR_TEXT_SIZE = 256;
// The longest input the decoder can read: three lists of 65,535 entries
// (32-, 33- and 192-byte ones, each after its 2-byte count) and the two
// 64-byte proofs of knowledge. A longer input goes into the module cut one
// byte past this, which the decoder refuses exactly as it refuses the whole
// (bytes left after a proof, or the error it meets before), so that a huge
// input costs no huge copy.
const LARGEST_ENCODING = 3 * 2 + 65535 * (32 + 33 + 192) + 2 * 64;
const KEYS_SIZE = 129; // struct quorv_public_keys: 32 + 33 + 32 + 32 bytes

// The status codes of include/quorv.h that reach a caller as an exception.
const DECODE_ERRORS = new Set([10, 11, 12]);
const PROOF_ERRORS = new Set([20, 21, 22, 23, 30]);
const NO_MEMORY = 4;
const INVALID_SECRET = 3;
const INVALID_KEY = 5;

// A proof refused: .status is the C interface's status code, .statusName its
// name ("QUORV_ERR_INVALID_RING_SIGNATURE"), .text the checker's text for it
// (as proofcheck prints it).
export class QuorvError extends Error {
  constructor(status, statusName, text) {
    super(text ? `${statusName}: ${text}` : statusName);
    this.name = 'QuorvError';
    this.status = status;
    this.statusName = statusName;
    this.text = text;
  }
}

// The bytes are not one proof (truncated, trailing bytes, an invalid
// element).
export class DecodeError extends QuorvError {
  constructor(status, statusName, text) {
    super(status, statusName, text);
    this.name = 'DecodeError';
  }
}

// The bytes decode as a proof that is not valid, or (verify) a valid proof of
// other keys than the expected ones (QUORV_ERR_OTHER_KEYS).
export class InvalidProof extends QuorvError {
  constructor(status, statusName, text) {
    super(status, statusName, text);
    this.name = 'InvalidProof';
  }
}

function bytesOf(value, name) {
  if (ArrayBuffer.isView(value)) {
    return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  }
  const kind = value === null ? 'null' : typeof value;
  throw new TypeError(`${name} must be a Uint8Array or another ArrayBuffer view, not ${kind}`);
}

function cString(heap, ptr) {
  let end = ptr;
  while (heap[end] !== 0) end++;
  return new TextDecoder().decode(heap.subarray(ptr, end));
}

// One instance of the module. A call that ends in the library's fatal stop
// (a broken invariant, a failed random source), a failed allocation that the
// runtime cannot report as a status, or a trap marks the instance broken: its
// memory may hold half-done work, so the caller discards it.
class Instance {
  constructor(factory, compiled) {
    const stderr = [];
    this.stderr = stderr;
    const module = {
      // The library's exit (its fatal stop) throws instead of ending the
      // host process.
      quit(status, toThrow) {
        throw toThrow;
      },
      print() {},
      printErr(line) {
        stderr.push(line);
      },
      onAbort() {},
      // libsodium's own generator reads this when it starts (sodium_init).
      getRandomValue() {
        return globalThis.crypto.getRandomValues(new Uint32Array(1))[0];
      },
      instantiateWasm(imports, done) {
        const instance = new WebAssembly.Instance(compiled, imports);
        done(instance, compiled);
        return instance.exports;
      },
    };
    factory(module);
    if (typeof module._quorv_version !== 'function') {
      throw new Error('quorv: the WebAssembly module did not start');
    }
    this.m = module;
  }

  heap() {
    return this.m.HEAPU8;
  }

  alloc(size) {
    const ptr = this.m._malloc(size);
    if (ptr === 0) throw new Error('quorv: the WebAssembly module could not allocate memory');
    return ptr;
  }
}

// The package's API over a factory (the emscripten module's) and the compiled
// WebAssembly module: a fresh instance replaces one that a fatal stop broke.
export function createQuorv(factory, compiled) {
  let current = new Instance(factory, compiled);

  // Runs fn(instance) with the buffers given by sizes, freed (and wiped,
  // where asked) on every path; a throw from inside the module discards the
  // instance and becomes an Error that says so.
  function call(sizes, wipe, fn) {
    const inst = current;
    const ptrs = [];
    let broken = null;
    try {
      for (const size of sizes) ptrs.push(inst.alloc(size));
      return fn(inst, ...ptrs);
    } catch (e) {
      // The package's own answers pass; anything else came out of the
      // module mid-call (its stop, a trap, a stack overflow as a RangeError)
      // and leaves it unusable.
      if (answers.has(e)) throw e;
      broken = e;
    } finally {
      if (broken === null) {
        const heap = inst.heap();
        for (let i = 0; i < ptrs.length; i++) {
          if (wipe[i]) heap.fill(0, ptrs[i], ptrs[i] + sizes[i]);
          inst.m._free(ptrs[i]);
        }
      }
    }
    // The instance is dropped whole: nothing of it is used again, and its
    // memory, which may hold a secret the call had not wiped yet, is wiped
    // first.
    const report = inst.stderr.join('\n');
    inst.heap().fill(0);
    current = new Instance(factory, compiled);
    const why =
      broken && broken.name === 'ExitStatus'
        ? `the library stopped (exit status ${broken.status})`
        : `the WebAssembly module failed (${broken && broken.message})`;
    const err = new Error(`quorv: ${why}; the module was restarted${report ? `: ${report}` : ''}`);
    err.cause = broken;
    throw err;
  }

  function statusName(inst, status) {
    return cString(inst.heap(), inst.m._quorv_status_name(status));
  }

  // The exceptions that stand for a status the library returned.
  const answers = new WeakSet();
  function answer(e) {
    answers.add(e);
    return e;
  }

  function raiseFor(inst, status, textPtr) {
    if (status === 0) return;
    const text = textPtr ? cString(inst.heap(), textPtr) : '';
    const name = statusName(inst, status);
    if (DECODE_ERRORS.has(status)) throw answer(new DecodeError(status, name, text));
    if (PROOF_ERRORS.has(status)) throw answer(new InvalidProof(status, name, text));
    if (status === NO_MEMORY) throw answer(new Error('quorv: the library could not allocate memory'));
    if (status === INVALID_SECRET) throw answer(new RangeError('secret is zero or not below 2^252'));
    if (status === INVALID_KEY) throw answer(new RangeError('a key is not a valid encoding of a point'));
    throw answer(new Error(`quorv: the library refused an argument: ${name}`));
  }

  function keysAt(inst, ptr) {
    const heap = inst.heap();
    const uncompressed = new Uint8Array(SECP256K1_UNCOMPRESSED_KEY_SIZE);
    uncompressed[0] = 4;
    uncompressed.set(heap.subarray(ptr + 65, ptr + 129), 1);
    return Object.freeze({
      ed25519: heap.slice(ptr, ptr + 32),
      secp256k1: heap.slice(ptr + 32, ptr + 65),
      secp256k1Uncompressed: uncompressed,
    });
  }

  function secretOf(secret) {
    const bytes = bytesOf(secret, 'secret');
    if (bytes.length !== SECRET_SIZE) {
      throw new RangeError(`secret must be ${SECRET_SIZE} bytes, not ${bytes.length}`);
    }
    return bytes;
  }

  function proofBytes(proof) {
    const data = bytesOf(proof, 'proof');
    return data.length > LARGEST_ENCODING + 1 ? data.subarray(0, LARGEST_ENCODING + 1) : data;
  }

  function check(proof) {
    const data = proofBytes(proof);
    return call([Math.max(data.length, 1), KEYS_SIZE, ERROR_TEXT_SIZE], [], (inst, p, keys, text) => {
      inst.heap().set(data, p);
      const status = inst.m._quorv_check(p, data.length, keys, text, ERROR_TEXT_SIZE);
      raiseFor(inst, status, text);
      return keysAt(inst, keys);
    });
  }

  function verify(proof, ed25519Key, secp256k1Key) {
    const data = proofBytes(proof);
    const ed = bytesOf(ed25519Key, 'ed25519Key');
    const secp = bytesOf(secp256k1Key, 'secp256k1Key');
    if (ed.length !== ED25519_KEY_SIZE) {
      throw new RangeError(`ed25519Key must be ${ED25519_KEY_SIZE} bytes, not ${ed.length}`);
    }
    if (secp.length !== SECP256K1_KEY_SIZE && secp.length !== SECP256K1_UNCOMPRESSED_KEY_SIZE) {
      throw new RangeError(
        `secp256k1Key must be ${SECP256K1_KEY_SIZE} or ${SECP256K1_UNCOMPRESSED_KEY_SIZE} bytes, not ${secp.length}`,
      );
    }
    const sizes = [Math.max(data.length, 1), ED25519_KEY_SIZE, secp.length, ERROR_TEXT_SIZE];
    call(sizes, [], (inst, p, e, s, text) => {
      const heap = inst.heap();
      heap.set(data, p);
      heap.set(ed, e);
      heap.set(secp, s);
      const status = inst.m._quorv_verify(p, data.length, e, s, secp.length, text, ERROR_TEXT_SIZE);
      raiseFor(inst, status, text);
    });
  }

  function generateSecret() {
    return call([SECRET_SIZE], [true], (inst, x) => {
      raiseFor(inst, inst.m._quorv_secret_generate(x), 0);
      return inst.heap().slice(x, x + SECRET_SIZE);
    });
  }

  function publicKeys(secret) {
    const bytes = secretOf(secret);
    return call([SECRET_SIZE, KEYS_SIZE], [true, false], (inst, x, keys) => {
      inst.heap().set(bytes, x);
      raiseFor(inst, inst.m._quorv_public_keys_from_secret(keys, x), 0);
      return keysAt(inst, keys);
    });
  }

  function prove(secret) {
    const bytes = secret === undefined ? null : secretOf(secret);
    return call([SECRET_SIZE, PROOF_SIZE, KEYS_SIZE], [true, false, false], (inst, x, p, keys) => {
      // Without a secret a fresh one is drawn inside the module, used and
      // wiped: nobody can ever use the keys of such a proof.
      if (bytes === null) raiseFor(inst, inst.m._quorv_secret_generate(x), 0);
      else inst.heap().set(bytes, x);
      raiseFor(inst, inst.m._quorv_prove(p, PROOF_SIZE, keys, x), 0);
      return Object.freeze({ proof: inst.heap().slice(p, p + PROOF_SIZE), keys: keysAt(inst, keys) });
    });
  }

  const version = cString(current.heap(), current.m._quorv_version());
  const lanes = current.m._quorv_vector_lanes_in_use() !== 0;
  return {
    check,
    verify,
    prove,
    generateSecret,
    publicKeys,
    version,
    lanes,
    // For the package's tests: the instance in use now (its heap and
    // exports), to see a restart and to measure the heap.
    _instance: () => current.m,
  };
}
