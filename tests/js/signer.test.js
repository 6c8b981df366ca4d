'use strict';
// The Signer class: a credential opened once and used for many signatures,
// synchronously and through the object's own `promises`; closed by close()
// or, when forgotten, once the garbage collector takes the object and no
// call of its own is still running.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const test = require('node:test');
// The sanitizer tree preloads its runtime into node; the child node that
// loads the instrumented library needs it too. (support.js drops it from
// this process's environment.)
const sanitizerPreload = process.env.LD_PRELOAD;
const s = require('./support');

const ovlix = s.loadOvlix();
const pdf = s.samplePdf();
const pfx = s.pki('leaf-modern.p12');
// A fixed signing time makes RSA signatures repeatable byte for byte.
const fixed = { signing_time: 'D:20260301120000Z', reason: 'Zoë approves' };
const notOpen = /^signer handle \d+ is not open \(closed, or never opened\)$/;

// The error a call throws, to compare a rejection with.
function thrownBy(call) {
  try {
    call();
  } catch (error) {
    return error;
  }
  assert.fail('no error thrown');
}

async function assertRejectsAs(promise, expected, label) {
  assert.ok(promise instanceof Promise, label);
  await assert.rejects(promise, (error) => {
    assert.equal(error.constructor, expected.constructor, `${label}: ${error}`);
    assert.equal(error.code, expected.code, label);
    assert.equal(error.message, expected.message, label);
    return true;
  });
}

test('a Signer signs the bytes signPfx makes, synchronously and by Promise', async () => {
  const cases = [
    fixed,
    { ...fixed, hash_algo: 'sha512', page: 1, rect: [50, 50, 250, 150], border: true },
    JSON.stringify({ ...fixed, pades: false }),
  ];
  const signer = ovlix.Signer.open(pfx, { password: s.PASSWORD });
  const opened = await ovlix.promises.openSigner(pfx, JSON.stringify({ password: s.PASSWORD }));
  assert.ok(signer instanceof ovlix.Signer && opened instanceof ovlix.Signer);
  for (const options of cases) {
    const withPassword = typeof options === 'string'
      ? JSON.stringify({ ...JSON.parse(options), password: s.PASSWORD }) : { ...options, password: s.PASSWORD };
    const expected = ovlix.signPfx(pdf, pfx, withPassword);
    assert.ok(signer.signPdf(pdf, options).equals(expected), `sync ${JSON.stringify(options)}`);
    assert.ok((await signer.promises.signPdf(pdf, options)).equals(expected), `Promise ${JSON.stringify(options)}`);
    assert.ok(opened.signPdf(pdf, options).equals(expected), `openSigner ${JSON.stringify(options)}`);
  }
  const signed = signer.signPdf(pdf, fixed);
  const { ok, last, report } = s.lastSignatureValid(signed);
  assert.ok(ok, report.output);
  assert.equal(last.field, 'Ovlix_js_1');
  assert.equal(s.qpdfCheck(signed).status, 0);
  assert.equal(s.jsonText(s.infoDictionary(signed)['/Producer']), s.producerFor('Ovlix_js'));

  // Detached CMS over arbitrary bytes, checked by openssl.
  const data = Buffer.from('bytes to sign, any bytes at all\n');
  for (const cms of [signer.cms(data, { hash_algo: 'sha384' }), await opened.promises.cms(data, '{}')]) {
    assert.equal(cms[0], 0x30);
    const verified = s.opensslCmsVerify(cms, data);
    assert.equal(verified.status, 0, verified.output);
  }
  signer.close();
  opened.close();
});

test('what a Signer is, and how making or using one fails', async () => {
  const signer = ovlix.Signer.open(pfx, { password: s.PASSWORD });
  assert.deepEqual(Object.keys(signer), ['promises']);
  assert.deepEqual(Object.keys(signer.promises), ['signPdf', 'cms']);
  assert.equal(ovlix.Signer.name, 'Signer');
  assert.equal(signer.promises.signPdf.name, 'signPdf');
  assert.throws(() => new ovlix.Signer(), { name: 'TypeError', code: 'InvalidArg', message: /^Signer: open one with Signer\.open/ });

  // The same failures from the synchronous and the Promise form.
  const detachedSign = signer.signPdf;
  const detachedPromise = signer.promises.signPdf;
  const cases = [
    ['wrong password', () => ovlix.Signer.open(pfx, { password: 'wrong' }), () => ovlix.promises.openSigner(pfx, { password: 'wrong' })],
    ['not bytes', () => ovlix.Signer.open('signer.p12', {}), () => ovlix.promises.openSigner('signer.p12', {})],
    ['no options', () => ovlix.Signer.open(pfx), () => ovlix.promises.openSigner(pfx)],
    ['NUL', () => ovlix.Signer.open(pfx, '{"password":"a\u0000"}'), () => ovlix.promises.openSigner(pfx, '{"password":"a\u0000"}')],
    ['pdf not bytes', () => signer.signPdf('%PDF', {}), () => signer.promises.signPdf('%PDF', {})],
    ['not a PDF', () => signer.signPdf(Buffer.from('no PDF here'), {}), () => signer.promises.signPdf(Buffer.from('no PDF here'), {})],
    ['no Signer', () => detachedSign(pdf, {}), () => detachedPromise(pdf, {})],
    ['another object', () => detachedSign.call({}, pdf, {}), () => detachedPromise.call(new Date(), pdf, {})],
  ];
  const messages = {};
  for (const [label, sync, promised] of cases) {
    const thrown = thrownBy(sync);
    messages[label] = thrown;
    await assertRejectsAs(promised(), thrown, label);
  }
  // The credential messages are cmsPfx's; conversion errors name the method.
  assert.equal(messages['wrong password'].message, thrownBy(() => ovlix.cmsPfx(pdf, pfx, { password: 'wrong' })).message);
  assert.equal(messages['not bytes'].message, 'Signer.open: argument 1 must be a Buffer, got string');
  assert.equal(messages['no options'].message, 'Signer.open: argument 2 must be a string or an object, got undefined');
  assert.equal(messages.NUL.message, 'options contains a NUL byte');
  assert.equal(messages['pdf not bytes'].message, 'Signer.signPdf: argument 1 must be a Buffer, got string');
  assert.match(messages['no Signer'].message, /^Signer\.signPdf: `this` must be a Signer, got /);
  assert.equal(messages['another object'].message, 'Signer.signPdf: `this` must be a Signer, got object');
  for (const label of ['not bytes', 'no options', 'pdf not bytes', 'no Signer', 'another object']) {
    assert.ok(messages[label] instanceof TypeError && messages[label].code === 'InvalidArg', label);
  }
  assert.equal(messages['not a PDF'].code, 'GenericFailure');
  assert.throws(() => ovlix.Signer.prototype.close.call({}), { name: 'TypeError', message: 'Signer.close: `this` must be a Signer, got object' });
  signer.close();
});

test('after close() every call fails with the library message; closing again is fine', async () => {
  const signer = ovlix.Signer.open(pfx, { password: s.PASSWORD });
  const keptPromises = signer.promises;
  assert.equal(signer.close(), undefined);
  assert.equal(signer.close(), undefined);
  const thrown = thrownBy(() => signer.signPdf(pdf, fixed));
  assert.ok(thrown instanceof Error && !(thrown instanceof TypeError));
  assert.equal(thrown.code, 'GenericFailure');
  assert.match(thrown.message, notOpen);
  assert.throws(() => signer.cms(pdf, {}), { message: thrown.message });
  await assertRejectsAs(signer.promises.signPdf(pdf, fixed), thrown, 'signPdf');
  await assertRejectsAs(keptPromises.cms(pdf, {}), thrown, 'cms');
  // Other signers are not affected.
  const other = ovlix.Signer.open(pfx, { password: s.PASSWORD });
  assert.ok(s.lastSignatureValid(other.signPdf(pdf, fixed)).ok);
  other.close();
});

test('close() while many Promise calls wait or run on one signer: each succeeds or fails cleanly', async () => {
  const expected = ovlix.signPfx(pdf, pfx, { ...fixed, password: s.PASSWORD });
  const data = Buffer.from('detached content');
  for (const closeWhen of ['with every call queued', 'at once', 'after the first result']) {
    const signer = ovlix.Signer.open(pfx, { password: s.PASSWORD });
    // Held, the pool cannot start a call before the close.
    const release = closeWhen === 'with every call queued' ? s.holdPool() : async () => {};
    const calls = [];
    let settled;
    try {
      for (let i = 0; i < 16; i++) {
        calls.push(i % 4 === 3 ? signer.promises.cms(data, {}) : signer.promises.signPdf(pdf, fixed));
      }
      settled = Promise.allSettled(calls);
      if (closeWhen === 'after the first result') await Promise.race(calls.map((call) => call.catch(() => {})));
      signer.close();
    } finally {
      await release();
    }
    const outcomes = await settled;
    let signed = 0;
    outcomes.forEach((outcome, i) => {
      if (outcome.status === 'rejected') {
        assert.equal(outcome.reason.code, 'GenericFailure');
        assert.match(outcome.reason.message, notOpen);
        return;
      }
      signed++;
      if (i % 4 === 3) assert.equal(s.opensslCmsVerify(outcome.value, data).status, 0);
      else assert.ok(outcome.value.equals(expected), `${closeWhen}: call ${i}`);
    });
    if (closeWhen === 'with every call queued') assert.equal(signed, 0);
    if (closeWhen === 'after the first result') assert.ok(signed > 0);
    assert.match(thrownBy(() => signer.signPdf(pdf, fixed)).message, notOpen);
  }
  assert.ok(s.lastSignatureValid(expected).ok);
});

// Run in a node of its own with --expose-gc and a pool of four threads.
// Signers dropped without close() are collected. Those dropped with Promise
// calls queued behind four pool threads held up on named pipes (so none of
// their calls can have started) leave the calls to sign once the pipes let
// the threads go.
const collectedSource = `
const s = require(process.argv[1]);
const ovlix = s.loadOvlix();
const pdf = s.samplePdf();
const pfx = s.pki('leaf-modern.p12');
const options = { signing_time: 'D:20260301120000Z', reason: 'dropped' };
const expected = ovlix.signPfx(pdf, pfx, { ...options, password: s.PASSWORD });
let idle = 0;
let busy = 0;
const registry = new FinalizationRegistry((kind) => { if (kind === 'idle') idle++; else busy++; });
const tick = () => new Promise((resolve) => setImmediate(resolve));
// Plain functions, so that no suspended frame keeps a signer alive.
function dropIdle() {
  for (let i = 0; i < 10; i++) registry.register(ovlix.Signer.open(pfx, { password: s.PASSWORD }), 'idle');
}
function dropBusy() {
  const signer = ovlix.Signer.open(pfx, { password: s.PASSWORD });
  registry.register(signer, 'busy');
  return Array.from({ length: 5 }, () => signer.promises.signPdf(pdf, options));
}
(async () => {
  const release = s.holdPool(4);
  dropIdle();
  let settled = 0;
  const calls = [dropBusy(), dropBusy(), dropBusy(), dropBusy()].flat();
  for (const call of calls) call.finally(() => { settled++; });
  for (let i = 0; i < 100 && idle + busy < 14; i++) {
    global.gc();
    await tick();
  }
  for (let i = 0; i < 10; i++) await tick();
  const settledBeforeRelease = settled;
  await release();
  const outputs = await Promise.all(calls);
  // One left open at exit: the environment's teardown closes it.
  const kept = ovlix.Signer.open(pfx, { password: s.PASSWORD });
  console.log(JSON.stringify({
    idle, busy, settledBeforeRelease, same: outputs.every((output) => output.equals(expected)),
    afterwards: kept.signPdf(pdf, options).equals(expected), signed: outputs[0].toString('base64'),
  }));
})();
`;

test('signers dropped without close() are collected, never under a queued call', () => {
  const ran = spawnSync(process.execPath, ['--expose-gc', '-e', collectedSource, require.resolve('./support')],
    { env: { ...s.childEnv, UV_THREADPOOL_SIZE: '4', ...(sanitizerPreload ? { LD_PRELOAD: sanitizerPreload } : {}) }, encoding: 'utf8', maxBuffer: 16 * 1024 * 1024, timeout: 120000 });
  assert.equal(ran.status, 0, `${ran.stdout}${ran.stderr}`);
  const result = JSON.parse(ran.stdout);
  assert.equal(result.idle, 10);
  assert.equal(result.busy, 4, 'every busy signer was collected while its calls waited');
  assert.equal(result.settledBeforeRelease, 0, 'no call ran before the pool was let go');
  assert.ok(result.same, 'every call of a collected signer signed');
  assert.ok(result.afterwards);
  assert.ok(s.lastSignatureValid(Buffer.from(result.signed, 'base64')).ok);
});

test('a worker ended with signer calls running leaves the process sound', async () => {
  const { Worker } = require('node:worker_threads');
  const source = `
const { parentPort, workerData } = require('node:worker_threads');
const s = require(workerData.support);
const ovlix = s.loadOvlix();
const signer = ovlix.Signer.open(s.pki('leaf-modern.p12'), { password: s.PASSWORD });
for (let i = 0; i < 6; i++) signer.promises.signPdf(s.samplePdf(), {});
ovlix.promises.openSigner(s.pki('leaf-modern.p12'), { password: s.PASSWORD });
parentPort.postMessage('queued');
`;
  for (let round = 0; round < 3; round++) {
    const worker = new Worker(source, { eval: true, workerData: { support: require.resolve('./support') } });
    await new Promise((resolve, reject) => { worker.once('message', resolve); worker.once('error', reject); });
    await worker.terminate();
  }
  const signer = await ovlix.promises.openSigner(pfx, { password: s.PASSWORD });
  assert.ok(s.lastSignatureValid(await signer.promises.signPdf(pdf, {})).ok);
  signer.close();
});
