// The package in a Node worker thread: new Worker(the path of
// 'quorv/worker'); `quorv/client` talks to it.
import { parentPort } from 'node:worker_threads';
import { handle } from './worker-ops.js';

if (parentPort) parentPort.on('message', (message) => handle(message, (reply) => parentPort.postMessage(reply)));
