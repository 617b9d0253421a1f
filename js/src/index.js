// SPDX-License-Identifier: MIT
// quorv for Node: the WebAssembly module read from the package's own files.
import { readFile } from 'node:fs/promises';
import factory from '../dist/quorv-module.mjs';
import { createQuorv } from './core.js';

const compiled = await WebAssembly.compile(await readFile(new URL('../dist/quorv-module.wasm', import.meta.url)));
const quorv = createQuorv(factory, compiled);

export * from './api.js';
export const { check, verify, prove, generateSecret, publicKeys, version, lanes } = quorv;
/** @internal for the package's tests */
export const _instance = quorv._instance;
