// SPDX-License-Identifier: MIT
// The Worker's script: nothing to import; run it as a Worker's module.
export {};
