'use strict';
// Opening a Signer is a first call like any other: it brands the process
// "js", replacing a brand set earlier through the C interface (reached
// through the test addon c_brand_setter.c). A process of its own.
const assert = require('node:assert/strict');
const test = require('node:test');
const s = require('./support');

const producer = (pdf) => s.jsonText(s.infoDictionary(pdf)['/Producer']);

test('the first call, Signer.open, brands the process "js"', () => {
  const c = { exports: {} };
  process.dlopen(c, process.env.OVLIX_C_BRAND_SETTER ?? `${s.sourceDir}/build/tests/c_brand_setter.node`);
  c.exports.setBrand('C-Side 7!');
  assert.equal(producer(c.exports.setMetadata(s.samplePdf(), '{}')), s.producerFor('Ovlix_cside7'));

  const ovlix = s.loadOvlix();
  const signer = ovlix.Signer.open(s.pki('leaf-modern.p12'), { password: s.PASSWORD });
  // Through C, before the signer signs: the brand changed at the open.
  assert.equal(producer(c.exports.setMetadata(s.samplePdf(), '{}')), s.producerFor('Ovlix_js'));
  const signed = signer.signPdf(s.samplePdf(), {});
  signer.close();
  assert.equal(producer(signed), s.producerFor('Ovlix_js'));
  assert.deepEqual(s.buildPropertiesNames(signed), ['Ovlix_js 1.0.5']);
  assert.equal(s.pdfsig(signed).signatures[0].field, 'Ovlix_js_1');
  assert.ok(s.lastSignatureValid(signed).ok);
});
