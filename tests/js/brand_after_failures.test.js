'use strict';
// Which first call brands the process: one refused for its argument types
// does not; one that gets past its arguments does, even when the operation
// then fails. A process of its own, like brand.test.js.
const assert = require('node:assert/strict');
const test = require('node:test');
const s = require('./support');

test('only a call that gets past its argument conversion brands the process', () => {
  const addon = { exports: {} };
  process.dlopen(addon, process.env.OVLIX_C_BRAND_SETTER ?? `${s.sourceDir}/build/tests/c_brand_setter.node`);
  const c = addon.exports;
  const producer = () => s.jsonText(s.infoDictionary(c.setMetadata(s.samplePdf(), '{}'))['/Producer']);
  c.setBrand('fromc');

  const ovlix = s.loadOvlix();
  assert.throws(() => ovlix.signPfx('not a Buffer', Buffer.alloc(0), '{}'), { code: 'InvalidArg' });
  assert.throws(() => ovlix.setFastSigning('yes'), { code: 'InvalidArg' });
  assert.equal(producer(), s.producerFor('Ovlix_fromc'));

  // Past the conversion, refused for its NUL byte: the brand is set first.
  assert.throws(() => ovlix.decrypt(s.samplePdf(), '\u0000'), { message: 'options contains a NUL byte' });
  assert.equal(producer(), s.producerFor('Ovlix_js'));
});
