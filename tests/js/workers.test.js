'use strict';
// Several worker threads load the module and sign at the same time; every
// output validates and carries the js brand, set once for the process.
const assert = require('node:assert/strict');
const test = require('node:test');
const { Worker } = require('node:worker_threads');
const s = require('./support');

const WORKERS = 4;

// The first message of each worker; a worker that fails or exits without
// one rejects. Whatever happens, every worker is ended before the test is:
// a worker left waiting would keep the process alive after a failure.
async function firstMessages(workers) {
  try {
    return await Promise.all(workers.map((worker) => new Promise((resolve, reject) => {
      worker.once('message', resolve);
      worker.once('error', reject);
      worker.once('exit', (code) => reject(new Error(`worker exited with ${code} before answering`)));
    })));
  } finally {
    await Promise.all(workers.map((worker) => worker.terminate()));
  }
}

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
  Atomics.wait(gate, 0, 0, 120000);  // bounded: a worker that failed to load never arrives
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
  const outputs = (await firstMessages(workers)).flat();

  assert.equal(outputs.length, 2 * WORKERS);
  for (const output of outputs) {
    const signed = Buffer.from(output);
    const { ok, report } = s.lastSignatureValid(signed);
    assert.ok(ok, report.output);
    assert.equal(s.qpdfCheck(signed).status, 0);
    assert.equal(s.jsonText(s.infoDictionary(signed)['/Producer']), s.producerFor('Ovlix_js'));
  }
});

// Equal bytes; else the message shows where they first differ.
function assertSameBytes(actual, expected, what) {
  const bytes = Buffer.from(actual);
  if (bytes.equals(expected)) return;
  let at = 0;
  while (at < bytes.length && at < expected.length && bytes[at] === expected[at]) at++;
  const around = (b) => JSON.stringify(b.subarray(Math.max(0, at - 40), at + 40).toString('latin1'));
  assert.fail(`${what}: ${bytes.length} bytes, expected ${expected.length}; first difference at ${at}:\n` +
              `  got      ${around(bytes)}\n  expected ${around(expected)}`);
}

// Each worker makes the same signatures synchronously and through
// `promises`, three Promise calls at once, all workers together.
const promiseWorkerSource = `
const { parentPort, workerData } = require('node:worker_threads');
const s = require(workerData.support);
const ovlix = s.loadOvlix();
const pdf = s.samplePdf();
const pfx = s.pki('leaf-modern.p12');
const options = { password: s.PASSWORD, reason: workerData.name, signing_time: 'D:20260301120000Z' };
Atomics.wait(workerData.start, 0, 0);
Promise.all([1, 2, 3].map(() => ovlix.promises.signPfx(pdf, pfx, options))).then((viaPromises) => {
  parentPort.postMessage({ sync: ovlix.signPfx(pdf, pfx, options), viaPromises });
});
`;

test('Promise calls from several worker threads give the bytes of synchronous calls', async () => {
  const start = new Int32Array(new SharedArrayBuffer(4));
  const names = Array.from({ length: WORKERS }, (_, i) => `worker ${i}`);
  const workers = names.map((name) => new Worker(promiseWorkerSource, {
    eval: true,
    workerData: { support: require.resolve('./support'), name, start },
  }));
  setTimeout(() => { Atomics.store(start, 0, 1); Atomics.notify(start, 0); }, 500);
  const answers = await firstMessages(workers);

  const ovlix = s.loadOvlix();
  answers.forEach(({ sync, viaPromises }, i) => {
    // The main thread's synchronous call is the reference for every worker.
    const expected = ovlix.signPfx(s.samplePdf(), s.pki('leaf-modern.p12'),
      { password: s.PASSWORD, reason: names[i], signing_time: 'D:20260301120000Z' });
    assertSameBytes(sync, expected, `${names[i]}: synchronous call`);
    for (const output of viaPromises) assertSameBytes(output, expected, `${names[i]}: Promise call`);
    const { ok, report } = s.lastSignatureValid(expected);
    assert.ok(ok, report.output);
  });
});

test('a worker ended with Promise calls still running leaves the process sound', async () => {
  const source = `
const { parentPort, workerData } = require('node:worker_threads');
const s = require(workerData.support);
const ovlix = s.loadOvlix();
for (let i = 0; i < 6; i++) ovlix.promises.signPfx(s.samplePdf(), s.pki('leaf-modern.p12'), { password: s.PASSWORD });
parentPort.postMessage('queued');
`;
  for (let round = 0; round < 3; round++) {
    const worker = new Worker(source, { eval: true, workerData: { support: require.resolve('./support') } });
    assert.deepEqual(await firstMessages([worker]), ['queued']);
  }
  // The pool and the library still work for this thread.
  const ovlix = s.loadOvlix();
  const signed = await ovlix.promises.signPfx(s.samplePdf(), s.pki('leaf-modern.p12'), { password: s.PASSWORD });
  assert.ok(s.lastSignatureValid(signed).ok);
});
