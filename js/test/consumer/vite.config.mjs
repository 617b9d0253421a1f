// SPDX-License-Identifier: MIT
// The package uses top-level await, also in its worker: ES module workers.
export default { worker: { format: 'es' }, build: { target: 'es2022' }, logLevel: 'warn' };
