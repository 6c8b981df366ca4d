'use strict';
// Several worker threads load the module and sign at the same time; every
// output validates and carries the js brand, set once for the process.
const assert = require('node:assert/strict');
const test = require('node:test');
const { Worker } = require('node:worker_threads');
const s = require('./support');

const WORKERS = 4;

// Each worker loads the module itself (its own registration in its own
// environment), waits until all have loaded it, then signs twice.
const workerSource = `
const { parentPort, workerData } = require('node:worker_threads');
const s = require(workerData.support);
const ovlix = s.loadOvlix();
const pdf = s.samplePdf();
const pfx = s.pki('leaf-modern.p12');
// A barrier: the last worker to arrive lets everyone go.
const gate = workerData.gate;
if (Atomics.add(gate, 1, 1) === workerData.count - 1) {
  Atomics.store(gate, 0, 1);
  Atomics.notify(gate, 0);
} else {
  Atomics.wait(gate, 0, 0);
}
const outputs = [];
for (const round of [1, 2]) {
  outputs.push(ovlix.signPfx(pdf, pfx, s.options({ password: s.PASSWORD, reason: workerData.name + ' round ' + round,
    hash_algo: round === 1 ? 'sha256' : 'sha512' })));
}
parentPort.postMessage(outputs);
`;

test('worker threads sign at the same time', async () => {
  // [0]: open, [1]: workers arrived.
  const gate = new Int32Array(new SharedArrayBuffer(8));
  const workers = [];
  for (let i = 0; i < WORKERS; i++) {
    workers.push(new Worker(workerSource, {
      eval: true,
      workerData: { support: require.resolve('./support'), name: `worker ${i}`, gate, count: WORKERS },
    }));
  }
  const results = workers.map((worker) => new Promise((resolve, reject) => {
    worker.once('message', resolve);
    worker.once('error', reject);
    worker.once('exit', (code) => reject(new Error(`worker exited with ${code} before answering`)));
  }));
  const outputs = (await Promise.all(results)).flat();
  await Promise.all(workers.map((worker) => worker.terminate()));

  assert.equal(outputs.length, 2 * WORKERS);
  for (const output of outputs) {
    const signed = Buffer.from(output);
    const { ok, report } = s.lastSignatureValid(signed);
    assert.ok(ok, report.output);
    assert.equal(s.qpdfCheck(signed).status, 0);
    assert.equal(s.jsonText(s.infoDictionary(signed)['/Producer']), s.producerFor('Ovlix_js'));
  }
});
