'use strict';
// How failures reach JavaScript: conversion errors for arguments of the
// wrong type, "options contains a NUL byte" for strings holding U+0000, and
// the library's own messages, always with a `code`.
const assert = require('node:assert/strict');
const test = require('node:test');
const s = require('./support');

const ovlix = s.loadOvlix();
const pdf = s.samplePdf();
const pfx = s.pki('leaf-modern.p12');

test('an argument of the wrong type, or a missing one, throws a conversion error', () => {
  const cases = [
    ['embed', ['not a buffer', pdf], 1],
    ['embed', [pdf], 2],
    ['cmsPfx', [pdf, pfx, 42], 3],
    ['cmsPfx', [pdf, null, '{}'], 2],
    ['prepare', [pdf], 2],
    ['prepare', [{}, '{}'], 1],
    ['decrypt', [pdf, undefined], 2],
    ['decrypt', [pdf, Buffer.from('pw')], 2],
    ['signPfx', ['%PDF-1.7', pfx, '{}'], 1],
    ['signPfx', [], 1],
    ['signField', [pdf, [1, 2], '{}'], 2],
    ['setMetadata', [pdf, ['title', 'x']], 2],
    ['decrypt', [pdf, { password: 'x' }], 2],
    ['prepareFields', [pdf, Symbol('x')], 2],
    ['addDoctimestamp', [123, '{}'], 1],
    ['setFastSigning', ['true'], 1],
    ['setFastSigning', [1], 1],
    ['setFastSigning', [], 1],
  ];
  for (const [name, args, position] of cases) {
    assert.throws(() => ovlix[name](...args), (error) => {
      assert.ok(error instanceof TypeError, `${name}: ${error}`);
      assert.equal(error.code, 'InvalidArg');
      assert.match(error.message, new RegExp(`^${name}: argument ${position} must be `));
      return true;
    }, `${name}(${args.map(String).join(', ')})`);
  }
});

test('a string argument holding U+0000 is refused before any work', () => {
  const nul = 'a\u0000b';
  const calls = {
    cmsPfx: () => ovlix.cmsPfx(pdf, pfx, `{"password":"${nul}"}`),
    prepare: () => ovlix.prepare(pdf, `{}${nul}`),
    decrypt: () => ovlix.decrypt(pdf, nul),
    signPfx: () => ovlix.signPfx(pdf, pfx, `{"reason":"${nul}"}`),
    signField: () => ovlix.signField(pdf, pfx, nul),
    setMetadata: () => ovlix.setMetadata(pdf, `{"title":"${nul}"}`),
    prepareFields: () => ovlix.prepareFields(pdf, nul),
    // Refused before the timestamp authority would be asked.
    addDoctimestamp: () => ovlix.addDoctimestamp(pdf, `{"tsa_fallback":false,"tsa_url":"http://127.0.0.1:9/${nul}"}`),
  };
  for (const [name, call] of Object.entries(calls)) {
    assert.throws(call, { name: 'Error', code: 'GenericFailure', message: 'options contains a NUL byte' }, name);
  }
  // The JSON escape \u0000 is six ordinary characters, not a NUL byte.
  assert.throws(() => ovlix.signPfx(pdf, pfx, '{"password":"\\u0000"}'), /^Error: pkcs12: /);
});

test('operation failures throw the library\'s message with code GenericFailure', () => {
  const cases = [
    [() => ovlix.signPfx(Buffer.from('not a pdf'), pfx, '{"contents_size":9000,"signer_name":"x"}'),
      /^load PDF: /],
    [() => ovlix.signPfx(pdf, pfx, '{"password":"wrong"}'), /^pkcs12: /],
    [() => ovlix.signPfx(pdf, pfx, '{"password": '), /^options JSON: .* at line 1 column \d+$/],
    [() => ovlix.cmsPfx(Buffer.from('data'), Buffer.alloc(0), '{}'), /^pkcs12: /],
    [() => ovlix.embed(pdf, Buffer.from([0x30, 0x00])), /^no \/ByteRange$/],
    [() => ovlix.prepare(Buffer.alloc(0), '{}'), /^load PDF: /],
    [() => ovlix.decrypt(Buffer.from('%PDF-1.4 broken'), ''), /^load PDF: /],
    [() => ovlix.signField(pdf, pfx, s.options({ password: s.PASSWORD, field_name: 'Missing' })), /^no AcroForm$/],
    [() => ovlix.prepareFields(pdf, '[1,'), /^options JSON: /],
    [() => ovlix.setMetadata(Buffer.from('%PDF'), '{}'), /^load PDF: /],
    // Fails on loading the PDF, before any timestamp authority is asked.
    [() => ovlix.addDoctimestamp(Buffer.from('not a pdf'), '{"tsa_fallback":false,"tsa_url":"http://127.0.0.1:9/"}'), /^load/],
  ];
  for (const [call, message] of cases) {
    assert.throws(call, (error) => {
      assert.equal(error.constructor, Error);
      assert.equal(error.code, 'GenericFailure');
      assert.match(error.message, message);
      return true;
    }, String(message));
  }
});

test('a failed prepare returns nothing and the next call works', () => {
  assert.throws(() => ovlix.prepare(Buffer.from('nope'), '{}'), { code: 'GenericFailure' });
  const { prepared, bytesToSign } = ovlix.prepare(pdf, '{}');
  assert.ok(prepared.length > pdf.length && bytesToSign.length > 0);
});
