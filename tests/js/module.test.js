'use strict';
// Every function of the module, called from JavaScript on real PDFs, with
// the results checked by pdfsig, qpdf and openssl.
const assert = require('node:assert/strict');
const test = require('node:test');
const s = require('./support');

const ovlix = s.loadOvlix();
const pfx = s.pki('leaf-modern.p12');
const signOptions = s.options({ password: s.PASSWORD });

test('the module offers the eleven functions in registration order, then promises, then the later ones', () => {
  assert.deepEqual(Object.keys(ovlix), [
    'embed', 'cmsPfx', 'prepare', 'version', 'decrypt', 'signPfx', 'signField', 'setMetadata',
    'prepareFields', 'addDoctimestamp', 'setFastSigning', 'promises',
    'verify', 'documentInfo', 'signPfxFile', 'Signer', 'beginSignature', 'finishSignature',
    'beginSignatureFile', 'finishSignatureFile',
  ]);
  const { promises, ...functions } = ovlix;
  assert.equal(typeof promises, 'object');
  for (const [name, fn] of Object.entries(functions)) {
    assert.equal(typeof fn, 'function', name);
    assert.equal(fn.name, name);
  }
  assert.equal(ovlix.version(), '1.0.5');
});

test('the ES module entry gives the same functions as named exports', async () => {
  const esm = await import(require('node:url').pathToFileURL(`${s.sourceDir}/js/index.mjs`));
  assert.deepEqual(Object.keys(esm).sort(), [...Object.keys(ovlix), 'default'].sort());
  assert.equal(esm.default, ovlix);
  for (const name of Object.keys(ovlix)) assert.equal(esm[name], ovlix[name], name);
});

test('signPfx signs in one call', () => {
  const input = s.samplePdf();
  const signed = ovlix.signPfx(input, pfx, signOptions);
  assert.ok(Buffer.isBuffer(signed));
  // An incremental update: the input bytes come first, unchanged.
  assert.ok(signed.subarray(0, input.length).equals(input));
  const { ok, last, report } = s.lastSignatureValid(signed);
  assert.ok(ok, report.output);
  assert.equal(last.subFilter, 'ETSI.CAdES.detached');
  assert.equal(last.field, 'Ovlix_js_1');
  assert.equal(s.qpdfCheck(signed).status, 0);
});

test('external signing: prepare, then cmsPfx over the bytes to sign, then embed', () => {
  const result = ovlix.prepare(s.samplePdf(), '{}');
  assert.deepEqual(Object.keys(result), ['prepared', 'bytesToSign']);
  const { prepared, bytesToSign } = result;
  assert.ok(Buffer.isBuffer(prepared) && Buffer.isBuffer(bytesToSign));
  // The bytes to sign are the covered bytes themselves.
  assert.ok(s.lastSignatureParts(prepared).covered.equals(bytesToSign));

  const cms = ovlix.cmsPfx(bytesToSign, pfx, s.options({ password: s.PASSWORD, hash_algo: 'sha384' }));
  assert.equal(cms[0], 0x30);
  const verified = s.opensslCmsVerify(cms, bytesToSign);
  assert.equal(verified.status, 0, verified.output);

  const signed = ovlix.embed(prepared, cms);
  assert.equal(signed.length, prepared.length);
  const { ok, last, report } = s.lastSignatureValid(signed);
  assert.ok(ok, report.output);
  assert.equal(last.subFilter, 'adbe.pkcs7.detached');
  assert.equal(last.hash, 'SHA-384');
  assert.equal(s.qpdfCheck(signed).status, 0);
});

test('prepareFields adds an empty field that signField then signs', () => {
  const withField = ovlix.prepareFields(s.samplePdf(), s.options({ field_name: 'Approval' }));
  const unsigned = s.pdfsig(withField);
  assert.equal(unsigned.signatures.length, 1, unsigned.output);
  assert.equal(unsigned.signatures[0].field, 'Approval');
  assert.equal(s.qpdfCheck(withField).status, 0);

  const signed = ovlix.signField(withField, pfx, s.options({ password: s.PASSWORD, field_name: 'Approval' }));
  const { ok, last, report } = s.lastSignatureValid(signed);
  assert.ok(ok, report.output);
  assert.equal(last.field, 'Approval');
  assert.equal(s.qpdfCheck(signed).status, 0);
});

test('setMetadata writes the document information', () => {
  const updated = ovlix.setMetadata(s.samplePdf(), s.options({ title: 'Quarterly report', author: 'Zoë Doe' }));
  const info = s.infoDictionary(updated);
  assert.equal(s.jsonText(info['/Title']), 'Quarterly report');
  assert.equal(s.jsonText(info['/Author']), 'Zoë Doe');
  assert.equal(s.jsonText(info['/Producer']), s.producerFor('Ovlix_js'));
  assert.equal(s.qpdfCheck(updated).status, 0);
});

test('results are copies owned by JavaScript', () => {
  // Two calls give independent Buffers; wiping one leaves the other intact.
  const first = ovlix.setMetadata(s.samplePdf(), '{"title":"First"}');
  const second = ovlix.setMetadata(s.samplePdf(), '{"title":"Second"}');
  first.fill(0);
  assert.equal(s.qpdfCheck(second).status, 0);
  assert.equal(s.jsonText(s.infoDictionary(second)['/Title']), 'Second');
  // Typed arrays other than Buffer are read the same way.
  const fromArray = ovlix.setMetadata(new Uint8Array(s.samplePdf()), '{"title":"Typed"}');
  assert.equal(s.jsonText(s.infoDictionary(fromArray)['/Title']), 'Typed');
});
