'use strict';
// Two-phase signing from JavaScript: beginSignature and finishSignature, and
// promises.signWith around an async function standing in for a key service.
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const test = require('node:test');
const s = require('./support');

const ovlix = s.loadOvlix();
const certificates = Buffer.concat([s.pki('leaf.pem'), s.pki('inter.pem')]);
const leafKey = crypto.createPrivateKey(s.pki('leaf.key'));

// `openssl pkeyutl` as the outside key, answering after a timer as a remote
// service would.
function remoteSign(toSign, args) {
  return new Promise((resolve, reject) => {
    setTimeout(() => {
      const made = s.run('openssl', ['pkeyutl', '-sign', '-inkey', s.pkiPath('leaf.key'), ...args], toSign);
      if (made.status !== 0) reject(new Error(made.output));
      else resolve(made.stdout);
    }, 20);
  });
}

function expectValidEverywhere(pdf, input) {
  assert.ok(pdf.subarray(0, input.length).equals(input));
  const { ok, report } = s.lastSignatureValid(pdf);
  assert.ok(ok, report.output);
  const { der, covered } = s.lastSignatureParts(pdf);
  const openssl = s.opensslCmsVerify(der, covered);
  assert.equal(openssl.status, 0, openssl.output);
  const verdict = ovlix.verify(pdf, { trust: [s.pki('root.pem').toString()] }).signatures.at(-1);
  assert.equal(verdict.integrity.intact, true, JSON.stringify(verdict, null, 2));
}

test('signWith signs the digest through an async callback that answers after a timer', async () => {
  const input = s.samplePdf();
  const seen = [];
  const signed = await ovlix.promises.signWith(input, certificates, { reason: 'Key service' }, async (toSign, info) => {
    seen.push(info);
    assert.equal(toSign.length, 32);
    return remoteSign(toSign, ['-pkeyopt', 'digest:sha256']);
  });
  assert.deepEqual(seen, [{ version: 1, algorithm: 'rsa-pkcs1', digest: 'sha256', to_sign: 'digest' }]);
  expectValidEverywhere(signed, input);
});

test('signWith hands the attributes to a service that hashes them itself (PSS)', async () => {
  const input = s.samplePdf();
  const signed = await ovlix.promises.signWith(input, certificates,
    JSON.stringify({ rsa_pss: true, to_sign: 'attributes', hash_algo: 'sha384' }), async (toSign, info) => {
      assert.deepEqual(info, { version: 1, algorithm: 'rsa-pss', digest: 'sha384', to_sign: 'attributes' });
      assert.equal(toSign[0], 0x31);  // a DER SET
      return crypto.sign('sha384', toSign, {
        key: leafKey, padding: crypto.constants.RSA_PKCS1_PSS_PADDING, saltLength: 48,
      });
    });
  expectValidEverywhere(signed, input);
});

test('the state may wait between the two phases; a changed state or a wrong value throws', async () => {
  const input = s.samplePdf();
  const begun = ovlix.beginSignature(input, certificates, {});
  assert.ok(Buffer.isBuffer(begun.state) && Buffer.isBuffer(begun.toSign));
  const value = await remoteSign(begun.toSign, ['-pkeyopt', 'digest:sha256']);

  const changed = Buffer.from(begun.state);
  changed[changed.length - 1] ^= 1;
  assert.throws(() => ovlix.finishSignature(changed, value, {}),
    { message: 'the signing state is damaged or truncated (its checksum does not match)' });
  await assert.rejects(ovlix.promises.finishSignature(begun.state, Buffer.from(value).reverse(), {}), {
    message: "the signature value does not verify with the signer certificate's key (wrong key, algorithm or digest)",
  });
  expectValidEverywhere(await ovlix.promises.finishSignature(begun.state, value, {}), input);
});

test('signWith passes on a failing callback and refuses a missing one', async () => {
  const failure = new Error('the key service is down');
  await assert.rejects(ovlix.promises.signWith(s.samplePdf(), certificates, {}, async () => { throw failure; }),
    (error) => error === failure);
  await assert.rejects(ovlix.promises.signWith(s.samplePdf(), certificates, {}), { name: 'TypeError' });
});

test('the file variants keep the PDF on disk and sign it in place', async () => {
  const input = s.samplePdf();
  const inPath = s.writeTemp(input, 'large.pdf');
  const prepared = `${s.tempDir()}/prepared.pdf`;
  const begun = await ovlix.promises.beginSignatureFile(inPath, prepared, certificates, { reason: 'Large file' });
  assert.equal(begun.info.prepared_file, prepared);
  const value = await remoteSign(begun.toSign, ['-pkeyopt', 'digest:sha256']);
  // A state that names a file goes to the file variant only.
  assert.throws(() => ovlix.finishSignature(begun.state, value, {}),
    { message: `this signing state names its prepared file (${prepared}): finish it with ovlix_finish_signature_file` });
  assert.equal(await ovlix.promises.finishSignatureFile(begun.state, value, prepared, {}), undefined);
  expectValidEverywhere(require('node:fs').readFileSync(prepared), input);
});
