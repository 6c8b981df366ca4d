'use strict';
// The Promise-returning functions of `promises`: the same results, bytes
// and errors as the synchronous functions, arguments that JavaScript may
// change once the call has started, and options given as objects.
const assert = require('node:assert/strict');
const test = require('node:test');
const s = require('./support');

const ovlix = s.loadOvlix();
const pdf = s.samplePdf();
const pfx = s.pki('leaf-modern.p12');
// A fixed signing time makes signatures repeatable byte for byte.
const signOptions = { password: s.PASSWORD, signing_time: 'D:20260301120000Z', reason: 'Zoë approves' };

// An encrypted copy of the sample, made by qpdf.
function encryptedSample(password) {
  const out = `${s.tempDir()}/encrypted.pdf`;
  const made = s.run('qpdf', ['--encrypt', password, password, '256', '--', s.writeTemp(pdf), out]);
  assert.equal(made.status, 0, made.output);
  return require('node:fs').readFileSync(out);
}

test('promises offers the eleven functions, after them, and the later ones', () => {
  const names = Object.keys(ovlix).slice(0, 11);
  const later = ['verify', 'documentInfo', 'signPfxFile'];
  const twoPhase = ['beginSignature', 'finishSignature', 'beginSignatureFile', 'finishSignatureFile'];
  assert.deepEqual(Object.keys(ovlix), [...names, 'promises', ...later, 'Signer', ...twoPhase]);
  assert.deepEqual(Object.keys(ovlix.promises),
                   [...names, ...later, 'openSigner', ...twoPhase, 'openSignerPkcs11', 'signWith']);
  assert.equal(ovlix.promises.openSigner.name, 'openSigner');
  for (const name of [...names, ...later, ...twoPhase, 'signWith']) {
    assert.equal(ovlix.promises[name].name, name);
    assert.notEqual(ovlix.promises[name], ovlix[name]);
  }
});

test('every Promise function gives what the synchronous one returns', async () => {
  const { prepared, bytesToSign } = ovlix.prepare(pdf, { field_name: 'External' });
  const cms = ovlix.cmsPfx(bytesToSign, pfx, { password: s.PASSWORD });
  const withField = ovlix.prepareFields(pdf, { field_name: 'Approval' });
  const cases = [
    ['embed', [prepared, cms]],
    ['prepare', [pdf, { field_name: 'External' }]],
    ['version', []],
    ['decrypt', [encryptedSample('open sesame'), 'open sesame']],
    ['signPfx', [pdf, pfx, signOptions]],
    ['signPfx', [pdf, pfx, { ...signOptions, hash_algo: 'sha512', page: 1, rect: [50, 50, 250, 150], border: true }]],
    ['signField', [withField, pfx, { password: s.PASSWORD, field_name: 'Approval' }]],
    ['setMetadata', [pdf, { title: 'Quarterly', author: 'Zoë Doe' }]],
    ['prepareFields', [pdf, { field_name: 'Approval' }]],
    ['setFastSigning', [false]],
  ];
  // prepare and signField write the current time (they take no
  // signing_time), so the Promise's result must equal a synchronous call made
  // just before or just after it: the clock may tick between them.
  for (const [name, args] of cases) {
    const before = ovlix[name](...args);
    const promise = ovlix.promises[name](...args);
    assert.ok(promise instanceof Promise, name);
    const result = await promise;
    try {
      assert.deepEqual(result, before, name);
    } catch {
      assert.deepEqual(result, ovlix[name](...args), name);
    }
  }
  // cmsPfx over the same bytes: both verify (a CMS carries its own signing
  // time, so the two need not be equal byte for byte).
  const fromPromise = await ovlix.promises.cmsPfx(bytesToSign, pfx, { password: s.PASSWORD });
  const verified = s.opensslCmsVerify(fromPromise, bytesToSign);
  assert.equal(verified.status, 0, verified.output);

  const signed = await ovlix.promises.signPfx(pdf, pfx, signOptions);
  const { ok, report } = s.lastSignatureValid(signed);
  assert.ok(ok, report.output);
  assert.equal(s.qpdfCheck(signed).status, 0);
  assert.equal(s.jsonText(s.infoDictionary(signed)['/Producer']), s.producerFor('Ovlix_js'));
});

test('Promise functions reject with the error the synchronous ones throw', async () => {
  const cases = [
    ['signPfx', ['%PDF-1.7', pfx, '{}']],                 // conversion: not a Buffer
    ['signPfx', [pdf, pfx, 42]],                          // conversion: neither text nor object
    ['prepare', [pdf, [1, 2]]],                           // an array is no options object
    ['cmsPfx', [pdf, pfx, new Uint8Array(2)]],            // nor are bytes
    ['decrypt', [pdf, { password: 'x' }]],                // a password is a string
    ['setFastSigning', ['yes']],
    ['signPfx', [pdf, pfx, '{"reason":"a\u0000b"}']],     // U+0000
    ['decrypt', [pdf, 'a\u0000']],
    ['signPfx', [pdf, pfx, { password: 'wrong' }]],       // the library's own failures
    ['signPfx', [pdf, pfx, '{"password": ']],
    ['embed', [pdf, Buffer.from([0x30, 0x00])]],
    ['prepare', [Buffer.alloc(0), {}]],
    ['signField', [pdf, pfx, { password: s.PASSWORD, field_name: 'Missing' }]],
    ['addDoctimestamp', [Buffer.from('not a pdf'), { tsa_url: 'http://127.0.0.1:9/', tsa_fallback: false }]],
  ];
  for (const [name, args] of cases) {
    let thrown;
    assert.throws(() => ovlix[name](...args), (error) => { thrown = error; return true; });
    // Never a synchronous throw: the Promise carries the error.
    const promise = ovlix.promises[name](...args);
    assert.ok(promise instanceof Promise, name);
    await assert.rejects(promise, (error) => {
      assert.equal(error.constructor, thrown.constructor, `${name}: ${error}`);
      assert.equal(error.code, thrown.code, `${name}: ${error}`);
      assert.equal(error.message, thrown.message);
      return true;
    });
  }
});

test('the arguments are the ones given at the call, whatever JavaScript does next', async () => {
  const input = Buffer.from(pdf);
  const credentials = Buffer.from(pfx);
  const options = { ...signOptions };
  const pending = ovlix.promises.signPfx(input, credentials, options);
  // Overwritten while the pool thread may be signing.
  input.fill(0);
  credentials.fill(0);
  options.password = 'changed';
  assert.deepEqual(await pending, ovlix.signPfx(pdf, pfx, signOptions));
});

test('options as objects give the same bytes as the same options as JSON text', async () => {
  const visible = { ...signOptions, placements: [[1, [300, 55, 575, 175]]], bg_color: [255, 255, 200],
    mark_gradient: ['red', '#00ff00'], lock_fields: ['*'], unread: undefined };
  const text = JSON.stringify(visible);
  const fromText = ovlix.signPfx(pdf, pfx, text);
  assert.deepEqual(ovlix.signPfx(pdf, pfx, visible), fromText);
  assert.deepEqual(await ovlix.promises.signPfx(pdf, pfx, visible), fromText);
  assert.ok(s.lastSignatureValid(fromText).ok);
  // setMetadata's document too, and an object with a prototype of its own.
  const metadata = Object.assign(Object.create({ inherited: 1 }), { title: 'Typed', keywords: 'a, b' });
  assert.deepEqual(ovlix.setMetadata(pdf, metadata), ovlix.setMetadata(pdf, '{"title":"Typed","keywords":"a, b"}'));
  // An object that JSON cannot write: JSON.stringify's own error, thrown or
  // rejected as it is.
  const cyclic = { password: s.PASSWORD };
  cyclic.self = cyclic;
  assert.throws(() => ovlix.signPfx(pdf, pfx, cyclic), { name: 'TypeError', message: /circular/ });
  await assert.rejects(ovlix.promises.signPfx(pdf, pfx, { count: 1n }), { name: 'TypeError', message: /BigInt/ });
  // A string value holding U+0000 is written by JSON as the escape \u0000,
  // which the options reader takes as text (not a NUL byte in the options).
  assert.throws(() => ovlix.signPfx(pdf, pfx, { password: '\u0000' }), /^Error: pkcs12: /);
});
