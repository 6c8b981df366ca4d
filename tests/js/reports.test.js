'use strict';
// verify, documentInfo and signPfxFile: the same reports as the ovlix
// command of the same build, files signed as signPfx signs bytes, and the
// library's messages for what cannot be read.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');
const s = require('./support');

const ovlix = s.loadOvlix();
const pdf = s.samplePdf();
const pfx = s.pki('leaf-modern.p12');
const signOptions = { password: s.PASSWORD, signing_time: 'D:20260301120000Z', reason: 'Reports' };

// What the ovlix command prints as JSON, parsed, with its exit status.
function cliJson(args) {
  const ran = s.run(s.cliPath, args);
  assert.ok(ran.stdout.length > 0, ran.output);
  return { status: ran.status, report: JSON.parse(ran.stdout) };
}

// The same error from the synchronous call and the Promise one.
async function assertSameFailure(name, args, expected) {
  let thrown;
  assert.throws(() => ovlix[name](...args), (error) => { thrown = error; return true; });
  assert.equal(thrown.code, expected.code, `${name}: ${thrown}`);
  if (expected.message instanceof RegExp) assert.match(thrown.message, expected.message);
  else assert.equal(thrown.message, expected.message);
  assert.equal(thrown instanceof TypeError, expected.code === 'InvalidArg', name);
  const promise = ovlix.promises[name](...args);
  assert.ok(promise instanceof Promise, name);
  await assert.rejects(promise, (error) => {
    assert.equal(error.constructor, thrown.constructor);
    assert.equal(error.code, thrown.code);
    assert.equal(error.message, thrown.message);
    return true;
  });
}

test('verify gives the report `ovlix verify --json` prints', async () => {
  const stamped = ovlix.setMetadata(ovlix.signPfx(pdf, pfx, signOptions), { title: 'After signing' });
  const twice = ovlix.signPfx(stamped, pfx, { ...signOptions, hash_algo: 'sha384' });
  const file = s.writeTemp(twice);
  // A fixed validation time, given to both, so that the reports can match.
  const time = `${new Date().toISOString().slice(0, 19)}Z`;
  const root = fs.readFileSync(s.pkiPath('root.pem'), 'utf8');
  const cases = [
    [{ trust: [root], time }, ['--trust', s.pkiPath('root.pem'), '--time', time]],
    [JSON.stringify({ time }), ['--time', time]],
  ];
  for (const [options, flags] of cases) {
    const { status, report } = cliJson(['verify', file, '--json', ...flags]);
    const fromJs = ovlix.verify(twice, options);
    assert.deepEqual(fromJs, report);
    assert.deepEqual(await ovlix.promises.verify(twice, options), report);
    assert.equal(fromJs.signature_count, 2);
    assert.equal(fromJs.signatures[1].digest_algorithm, 'sha384');
    for (const signature of fromJs.signatures) assert.equal(signature.integrity.intact, true);
    assert.equal(status, fromJs.verdict === 'valid' ? 0 : 1);
  }
  // A file without signatures is a report too, not an error.
  const { status, report } = cliJson(['verify', s.writeTemp(pdf), '--json']);
  assert.equal(status, 4);
  assert.deepEqual(ovlix.verify(pdf, {}), report);
  assert.equal(report.verdict, 'no_signatures');
});

test('documentInfo gives the report `ovlix info --json` prints', async () => {
  const withField = ovlix.prepareFields(pdf, { field_name: 'Approval' });
  const signed = ovlix.signField(withField, pfx, { ...signOptions, field_name: 'Approval' });
  const encrypted = path.join(s.tempDir(), 'encrypted.pdf');
  const made = s.run('qpdf', ['--encrypt', 'user pw', 'owner pw', '256', '--', s.writeTemp(signed), encrypted]);
  assert.equal(made.status, 0, made.output);
  const cases = [
    [signed, {}, []],
    [fs.readFileSync(encrypted), { password: 'user pw' }, ['--password', 'user pw']],
  ];
  for (const [bytes, options, flags] of cases) {
    const { status, report } = cliJson(['info', s.writeTemp(bytes), '--json', ...flags]);
    assert.equal(status, 0);
    assert.deepEqual(ovlix.documentInfo(bytes, options), report);
    assert.deepEqual(await ovlix.promises.documentInfo(bytes, JSON.stringify(options)), report);
  }
  const info = ovlix.documentInfo(signed, {});
  assert.equal(info.signatures.length, 1);
  assert.equal(info.signatures[0].field, 'Approval');
  assert.equal(info.signatures[0].covers_whole_file, true);
});

test('verify and documentInfo fail as the command does on what they cannot read', async () => {
  const garbage = Buffer.from('this is not a PDF');
  for (const [name, command] of [['verify', 'verify'], ['documentInfo', 'info']]) {
    const ran = s.run(s.cliPath, [command, s.writeTemp(garbage)]);
    assert.equal(ran.status, 1);
    const message = ran.output.trim().replace(/^ovlix: /, '');
    await assertSameFailure(name, [garbage, {}], { code: 'GenericFailure', message });
  }
  const encrypted = path.join(s.tempDir(), 'locked.pdf');
  assert.equal(s.run('qpdf', ['--encrypt', 'secret', 'secret', '256', '--', s.writeTemp(pdf), encrypted]).status, 0);
  await assertSameFailure('documentInfo', [fs.readFileSync(encrypted), {}],
    { code: 'GenericFailure', message: 'the PDF is password-protected: give its password as "password"' });
  await assertSameFailure('verify', [pdf, { time: 'yesterday' }], { code: 'GenericFailure', message: /^time: not a date: / });
  await assertSameFailure('verify', ['%PDF', {}], { code: 'InvalidArg', message: 'verify: argument 1 must be a Buffer, got string' });
  await assertSameFailure('documentInfo', [pdf], { code: 'InvalidArg', message: 'documentInfo: argument 2 must be a string or an object, got undefined' });
});

test('signPfxFile signs a file into the bytes signPfx makes', async () => {
  const dir = s.tempDir();
  const input = path.join(dir, 'in.pdf');
  fs.writeFileSync(input, pdf);
  const expected = ovlix.signPfx(pdf, pfx, signOptions);

  const out = path.join(dir, 'out.pdf');
  assert.equal(ovlix.signPfxFile(input, out, pfx, signOptions), undefined);
  assert.ok(fs.readFileSync(out).equals(expected));
  const viaPromise = path.join(dir, 'promise.pdf');
  assert.equal(await ovlix.promises.signPfxFile(input, viaPromise, pfx, JSON.stringify(signOptions)), undefined);
  assert.ok(fs.readFileSync(viaPromise).equals(expected));
  // In place: the input path is also the output path.
  ovlix.signPfxFile(input, input, pfx, signOptions);
  assert.ok(fs.readFileSync(input).equals(expected));

  const { ok, report } = s.lastSignatureValid(expected);
  assert.ok(ok, report.output);
  assert.equal(s.qpdfCheck(expected).status, 0);
  assert.equal(s.jsonText(s.infoDictionary(expected)['/Producer']), s.producerFor('Ovlix_js'));
});

test('signPfxFile refuses what it cannot sign and leaves no file behind', async () => {
  const dir = s.tempDir();
  const input = path.join(dir, 'in.pdf');
  fs.writeFileSync(input, pdf);
  const missing = path.join(dir, 'missing.pdf');
  const out = path.join(dir, 'out.pdf');
  await assertSameFailure('signPfxFile', [missing, out, pfx, signOptions],
    { code: 'GenericFailure', message: new RegExp(`^cannot open ${missing}: `) });
  await assertSameFailure('signPfxFile', [dir, out, pfx, signOptions],
    { code: 'GenericFailure', message: `${dir} is not a regular file` });
  await assertSameFailure('signPfxFile', [input, out, pfx, { password: 'wrong' }],
    { code: 'GenericFailure', message: /^pkcs12: / });
  await assertSameFailure('signPfxFile', ['', out, pfx, signOptions],
    { code: 'GenericFailure', message: 'the input and output paths must not be empty' });
  await assertSameFailure('signPfxFile', [input, `${out}\u0000.pdf`, pfx, signOptions],
    { code: 'GenericFailure', message: 'options contains a NUL byte' });
  await assertSameFailure('signPfxFile', [Buffer.from(input), out, pfx, signOptions],
    { code: 'InvalidArg', message: 'signPfxFile: argument 1 must be a string, got object' });
  await assertSameFailure('signPfxFile', [input, out, 'signer.p12', signOptions],
    { code: 'InvalidArg', message: 'signPfxFile: argument 3 must be a Buffer, got string' });
  await assertSameFailure('signPfxFile', [input, out, pfx],
    { code: 'InvalidArg', message: 'signPfxFile: argument 4 must be a string or an object, got undefined' });
  assert.deepEqual(fs.readdirSync(dir), ['in.pdf']);
  assert.ok(fs.readFileSync(input).equals(pdf));
});
