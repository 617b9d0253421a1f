// SPDX-License-Identifier: MIT
// quorv for browsers, workers and bundlers: the WebAssembly module fetched
// from beside this file (a bundler that knows `new URL(..., import.meta.url)`
// copies it into its output).
import factory from '../dist/quorv-module.mjs';
import { createQuorv } from './core.js';

const response = await fetch(new URL('../dist/quorv-module.wasm', import.meta.url));
if (!response.ok) throw new Error(`quorv: cannot load its WebAssembly module (HTTP ${response.status})`);
const compiled = await WebAssembly.compile(await response.arrayBuffer());
const quorv = createQuorv(factory, compiled);

export * from './api.js';
export const { check, verify, prove, generateSecret, publicKeys, version, lanes } = quorv;
/** @internal for the package's tests */
export const _instance = quorv._instance;
