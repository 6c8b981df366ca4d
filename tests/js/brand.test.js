'use strict';
// The first call into the module brands the process "js", replacing a brand
// set earlier through the C interface, and only the first call does. This
// file runs in a process of its own: the C interface is reached through a
// small test addon (c_brand_setter.c, path in OVLIX_C_BRAND_SETTER) that
// calls ovlix_set_brand and ovlix_set_metadata in the same libovlix.so.
const assert = require('node:assert/strict');
const test = require('node:test');
const s = require('./support');

function loadCInterface() {
  const addon = { exports: {} };
  process.dlopen(addon, process.env.OVLIX_C_BRAND_SETTER ?? `${s.sourceDir}/build/tests/c_brand_setter.node`);
  return addon.exports;
}

const producer = (pdf) => s.jsonText(s.infoDictionary(pdf)['/Producer']);

test('producer texts carry the js brand even after a brand set through C', () => {
  const c = loadCInterface();
  c.setBrand('C-Side 7!');
  // The C brand is in force before JavaScript makes its first call.
  assert.equal(producer(c.setMetadata(s.samplePdf(), '{}')), s.producerFor('Ovlix_cside7'));

  const ovlix = s.loadOvlix();
  const signed = ovlix.signPfx(s.samplePdf(), s.pki('leaf-modern.p12'), s.options({ password: s.PASSWORD }));
  assert.equal(producer(signed), s.producerFor('Ovlix_js'));
  assert.deepEqual(s.buildPropertiesNames(signed), ['Ovlix_js 1.0.5']);
  assert.equal(s.pdfsig(signed).signatures[0].field, 'Ovlix_js_1');
  assert.ok(s.lastSignatureValid(signed).ok);
  // Through C as well: the brand is process-wide.
  assert.equal(producer(c.setMetadata(s.samplePdf(), '{}')), s.producerFor('Ovlix_js'));

  // Only the first call brands: a later C brand stays in force for
  // JavaScript too.
  c.setBrand('later');
  assert.equal(producer(ovlix.setMetadata(s.samplePdf(), '{}')), s.producerFor('Ovlix_later'));
  ovlix.version();
  assert.equal(producer(ovlix.setMetadata(s.samplePdf(), '{}')), s.producerFor('Ovlix_later'));
});
