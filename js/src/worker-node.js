// SPDX-License-Identifier: MIT
// The package in a Node worker thread: new Worker(the path of
// 'quorv/worker'); `quorv/client` talks to it. As in worker.js, the listener
// is in place before the module has loaded.
import { parentPort } from 'node:worker_threads';

const ops = import('./worker-ops.js');

if (parentPort) {
  parentPort.on('message', (message) => {
    ops.then(({ handle }) => handle(message, (reply) => parentPort.postMessage(reply)));
  });
}
