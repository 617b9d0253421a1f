// The package in a web Worker, so that a check or a proof never blocks the
// thread that shows the page: new Worker(new URL('quorv/worker', ...),
// {type: 'module'}) or a bundler's worker import; `quorv/client` talks to it.
import { handle } from './worker-ops.js';

self.addEventListener('message', (event) => handle(event.data, (reply) => self.postMessage(reply)));
