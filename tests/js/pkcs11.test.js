'use strict';
// Signers on a PKCS#11 token (SoftHSM 2; the test makes its own token with
// tests/scripts/make_softhsm_token.sh): Signer.openPkcs11 and
// promises.openSignerPkcs11 give signers whose signatures validate, and a
// wrong PIN is refused with a message that names the cause.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');
const s = require('./support');

const moduleFile = '/usr/lib/softhsm/libsofthsm2.so';
const skip = fs.existsSync(moduleFile) ? false : `SoftHSM 2 is not installed (${moduleFile})`;

function makeToken() {
  const dir = s.tempDir();
  const made = s.run('bash', [path.join(s.sourceDir, 'tests', 'scripts', 'make_softhsm_token.sh'), s.pkiDir, dir]);
  assert.equal(made.status, 0, made.output);
  // SoftHSM reads its configuration when the module is initialised.
  process.env.SOFTHSM2_CONF = path.join(dir, 'softhsm2.conf');
}

const tokenOptions = (object, extra = {}) => ({
  pkcs11_module: moduleFile,
  pkcs11_uri: `pkcs11:token=Ovlix%20Token;object=${object}`,
  pin: '1234',
  ...extra,
});

test('token signers from Signer.openPkcs11 and promises.openSignerPkcs11', { skip }, async () => {
  makeToken();
  const ovlix = s.loadOvlix();
  const pdf = s.samplePdf();
  const rsa = ovlix.Signer.openPkcs11(tokenOptions('signer'));
  const pfxSigner = ovlix.Signer.open(s.pki('leaf-modern.p12'), { password: s.PASSWORD });
  const fixed = { signing_time: 'D:20260301120000Z' };
  // PKCS#1 v1.5 on the token: the bytes of the same key from the PKCS#12 file.
  const signed = rsa.signPdf(pdf, fixed);
  assert.ok(signed.equals(pfxSigner.signPdf(pdf, fixed)));
  const { ok, report } = s.lastSignatureValid(signed);
  assert.ok(ok, report.output);
  pfxSigner.close();

  const data = Buffer.from('signed on a token\n');
  const pss = await rsa.promises.cms(data, { rsa_pss: true });
  const verified = s.opensslCmsVerify(pss, data);
  assert.equal(verified.status, 0, verified.output);

  const ec = await ovlix.promises.openSignerPkcs11(JSON.stringify(tokenOptions('ec-signer')));
  assert.ok(ec instanceof ovlix.Signer);
  const ecSigned = await ec.promises.signPdf(pdf, { hash_algo: 'sha384' });
  const ecReport = s.lastSignatureValid(ecSigned);
  assert.ok(ecReport.ok, ecReport.report.output);
  rsa.close();
  ec.close();
});

test('a wrong PIN or a missing key is refused with its cause', { skip }, async () => {
  makeToken();
  const ovlix = s.loadOvlix();
  assert.throws(() => ovlix.Signer.openPkcs11(tokenOptions('signer', { pin: '9999' })), (error) => {
    assert.match(error.message, /^pkcs11 login: wrong PIN for token "Ovlix Token" \(CKR_PIN_INCORRECT\)/);
    assert.ok(!error.message.includes('9999'));
    return true;
  });
  await assert.rejects(ovlix.promises.openSignerPkcs11(tokenOptions('missing')),
    /pkcs11 key not found: no private key matches object="missing" on token "Ovlix Token"; private keys on the token: /);
});
