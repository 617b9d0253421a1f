// SPDX-License-Identifier: MIT
// The package in a web Worker, so that a check or a proof never blocks the
// thread that shows the page: new Worker(new URL('quorv/worker', ...),
// {type: 'module'}) or a bundler's worker import; `quorv/client` talks to it.
// The listener is in place before the module has loaded (a message that
// arrived before it would be lost); the answers wait for the module.
const ops = import('./worker-ops.js');

self.addEventListener('message', (event) => {
  ops.then(({ handle }) => handle(event.data, (reply) => self.postMessage(reply)));
});
