'use strict';
// The node executable exports its own OpenSSL and zlib. libovlix.so carries
// private copies of both, so what it computes under node is what it computes
// in a C program. These cases need the parts a host's copy may lack or set up
// differently (legacy PKCS#12 ciphers through OpenSSL's legacy module,
// SHA-384/512), run QPDF's RC4 and AES (QPDF brings its own crypto library,
// GnuTLS on Debian, which node does not export) under node, and compare the
// library's compressed output with the C program's.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const test = require('node:test');
const zlib = require('node:zlib');
const s = require('./support');

const ovlix = s.loadOvlix();

test('signing with each credential form and digest', () => {
  const cases = [
    { pfx: 'leaf-legacy.p12', hash: 'sha256', expect: 'SHA-256' }, // RC2-40 and 3DES
    { pfx: 'leaf-modern.p12', hash: 'sha384', expect: 'SHA-384' },
    { pfx: 'leaf-modern.p12', hash: 'sha512', expect: 'SHA-512' },
    { pfx: 'key-then-certs.pem', hash: 'sha512', expect: 'SHA-512' }, // PEM text
  ];
  for (const c of cases) {
    const signed = ovlix.signPfx(s.samplePdf(), s.pki(c.pfx),
      s.options({ password: s.PASSWORD, hash_algo: c.hash }));
    const { ok, last, report } = s.lastSignatureValid(signed);
    assert.ok(ok, `${c.pfx} ${c.hash}: ${report.output}`);
    assert.equal(last.hash, c.expect, c.pfx);
    // The CMS also checks out with openssl, chained to the test root.
    const { der, covered } = s.lastSignatureParts(signed);
    const verified = s.opensslCmsVerify(der, covered);
    assert.equal(verified.status, 0, `${c.pfx}: ${verified.output}`);
  }
});

// The sample PDF protected by qpdf with the user password "user-pw".
function encryptedSample(keyLength, extra = []) {
  const dir = s.tempDir();
  const out = `${dir}/locked.pdf`;
  const made = s.run('qpdf', ['--allow-weak-crypto', '--encrypt', 'user-pw', 'owner-pw', String(keyLength),
    ...extra, '--', `${s.sourceDir}/samples/sample.pdf`, out]);
  assert.equal(made.status, 0, made.output);
  return fs.readFileSync(out);
}

test('decrypting RC4- and AES-encrypted PDFs, and signing them', () => {
  const cases = [
    { name: 'RC4 40-bit', locked: encryptedSample(40) },
    { name: 'RC4 128-bit', locked: encryptedSample(128, ['--use-aes=n']) },
    { name: 'AES 128-bit', locked: encryptedSample(128, ['--use-aes=y']) },
    { name: 'AES 256-bit', locked: encryptedSample(256) },
  ];
  for (const c of cases) {
    const plain = ovlix.decrypt(c.locked, 'user-pw');
    assert.equal(s.qpdfCheck(plain).status, 0, c.name);
    assert.equal(s.pdfObjects(plain).trailer.value['/Encrypt'], undefined, c.name);
    assert.throws(() => ovlix.decrypt(c.locked, 'wrong'),
      { message: 'could not open the PDF (wrong password?)' }, c.name);

    const signed = ovlix.signPfx(c.locked, s.pki('leaf-modern.p12'),
      s.options({ password: s.PASSWORD, open_password: 'user-pw' }));
    const { ok, report } = s.lastSignatureValid(signed);
    assert.ok(ok, `${c.name}: ${report.output}`);
  }
});

test('encrypted signed output opens with its password and validates', () => {
  const signed = ovlix.signPfx(s.samplePdf(), s.pki('leaf-modern.p12'),
    s.options({ password: s.PASSWORD, encrypt_password: 'out-pw', owner_password: 'owner-pw' }));
  const check = s.qpdfCheck(signed, 'out-pw');
  assert.equal(check.status, 0, check.output);
  const shown = s.run('qpdf', ['--show-encryption', '--password=out-pw', s.writeTemp(signed)]);
  assert.match(shown.output, /stream encryption method: AESv2/);
  const { ok, report } = s.lastSignatureValid(signed, 'out-pw');
  assert.ok(ok, report.output);
  // And back through the module's own decryption.
  assert.equal(s.qpdfCheck(ovlix.decrypt(signed, 'out-pw')).status, 0);
});

// The Flate-compressed image streams of a PDF, as stored.
function flateImages(pdf) {
  return Object.values(s.pdfObjects(pdf))
    .filter((o) => o.stream && o.stream.dict['/Subtype'] === '/Image' && o.stream.dict['/Filter'] === '/FlateDecode')
    .map((o) => Buffer.from(o.stream.data, 'base64'));
}

// Runs `source` in a child node whose zlib compression fails (a preloaded
// failing_deflate.c).
function underFailingDeflate(source, job = {}) {
  const preload = [s.sanitizerPreload, process.env.OVLIX_FAILING_DEFLATE].filter(Boolean).join(' ');
  return require('node:child_process').spawnSync(process.execPath, ['-e', source],
    { env: { ...s.childEnv, LD_PRELOAD: preload, OVLIX_JOB: JSON.stringify(job) } });
}

// Whether the preload reaches node's own zlib: its compression then throws,
// or takes node down (Debian's node 18 crashes on a failing deflateInit).
// Probed in a child of its own, so that the signing child never calls it.
function processZlibFails() {
  const probe = underFailingDeflate(`
    require('node:zlib').deflateSync(Buffer.from('probe'));
    process.stdout.write('compressed');`);
  return probe.status !== 0 || `${probe.stdout}` !== 'compressed';
}

// Signs in a child node under the failing preload; the signed file.
function signUnderFailingDeflate(optionsFile) {
  const out = `${s.tempDir()}/signed.pdf`;
  const child = `
    const fs = require('node:fs');
    const job = JSON.parse(process.env.OVLIX_JOB);
    const ovlix = require(job.module);
    fs.writeFileSync(job.out, ovlix.signPfx(fs.readFileSync(job.pdf), fs.readFileSync(job.pfx),
      fs.readFileSync(job.options, 'utf8')));`;
  const job = { module: `${s.sourceDir}/js`, out, pdf: `${s.sourceDir}/samples/sample.pdf`,
    pfx: s.pkiPath('leaf-modern.p12'), options: optionsFile };
  const result = underFailingDeflate(child, job);
  assert.equal(result.status, 0, `status ${result.status}, signal ${result.signal}: ${result.stdout}${result.stderr}`);
  return fs.readFileSync(out);
}

// A caller's picture is compressed when the signature is made (the built-in
// ones come compressed at build time).
test('picture compression under node is the C program\'s, not the process\'s zlib', () => {
  assert.ok(process.env.OVLIX_FAILING_DEFLATE, 'OVLIX_FAILING_DEFLATE names the preload (set by ctest)');
  const picture = fs.readFileSync(`${s.sourceDir}/src/appearance/pictures/logo.png`).toString('base64');
  const optionsFile = s.writeTemp(s.options({ password: s.PASSWORD, image_data: picture }), 'options.json');
  const fromC = `${s.tempDir()}/signed.pdf`;
  const cli = s.run(s.cliPath, ['sign', `${s.sourceDir}/samples/sample.pdf`,
    s.pkiPath('leaf-modern.p12'), `@${optionsFile}`, '-o', fromC]);
  assert.equal(cli.status, 0, cli.output);
  const expected = flateImages(fs.readFileSync(fromC));
  const actual = flateImages(signUnderFailingDeflate(optionsFile));
  assert.ok(expected.length > 0);
  assert.equal(actual.length, expected.length);
  let nodeWouldDiffer = true;
  for (let i = 0; i < actual.length; i++) {
    assert.ok(actual[i].equals(expected[i]), `image ${i} differs from the C program's`);
    const raw = zlib.inflateSync(actual[i]);
    for (const level of [6, 9]) {
      if (zlib.deflateSync(raw, { level }).equals(actual[i])) nodeWouldDiffer = false;
    }
  }
  // A call that reached the process's zlib shows either way: where node
  // uses a shared zlib the preload makes it fail; where node carries its
  // own (and shadows the preload) that copy makes other bytes.
  assert.ok(processZlibFails() || nodeWouldDiffer,
    'node\'s own zlib neither failed under the preload nor makes other bytes: the check cannot tell');
});
