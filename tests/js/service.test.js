'use strict';
// Calls that talk to the network, against the local PKI service
// (tests/pki/pki_service.py) started here on 127.0.0.1: the fast-signing
// switch and its response cache, and a document timestamp.
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const test = require('node:test');
const s = require('./support');

const ovlix = s.loadOvlix();

// Starts the service; resolves to { baseUrl, staticDir, stop }.
function startService() {
  const staticDir = s.tempDir();
  const child = spawn('python3', [`${s.sourceDir}/tests/pki/pki_service.py`, '--pki', s.pkiDir,
    '--static', staticDir, '--lifetime', '300'], { stdio: ['pipe', 'pipe', 'inherit'], env: s.childEnv });
  return new Promise((resolve, reject) => {
    let seen = '';
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`the PKI service ended (${code}) before listening`)));
    child.stdout.on('data', (chunk) => {
      seen += chunk;
      const match = /^port (\d+)\n/.exec(seen);
      if (match) {
        resolve({ baseUrl: `http://127.0.0.1:${match[1]}`, staticDir, stop: () => child.stdin.end() });
      }
    });
  });
}

// How many requests the service has seen for `path`.
function hits(service, path) {
  return new Promise((resolve, reject) => {
    http.get(`${service.baseUrl}/_hits?path=${encodeURIComponent(path)}`, (response) => {
      let body = '';
      response.on('data', (chunk) => { body += chunk; });
      response.on('end', () => resolve(Number(body.split('\n')[0])));
    }).on('error', reject);
  });
}

// A signer whose certificate names a CRL on the service: a PKI of its own
// (the fixture's keys are reused, so only certificates are made), with the
// CRLs served under /static/.
function signerWithCrlOn(service) {
  const dir = s.tempDir();
  for (const name of fs.readdirSync(s.pkiDir).filter((n) => n.endsWith('.key'))) {
    fs.copyFileSync(s.pkiPath(name), `${dir}/${name}`);
  }
  const made = s.run('bash', [`${s.sourceDir}/tests/pki/make_test_pki.sh`, dir, service.baseUrl]);
  assert.equal(made.status, 0, made.output);
  for (const name of ['crl-fresh.der', 'crl-fresh.pem', 'inter.der']) {
    fs.copyFileSync(`${dir}/${name}`, `${service.staticDir}/${name}`);
  }
  const exported = s.run('openssl', ['pkcs12', '-export', '-inkey', `${dir}/leaf.key`, '-in', `${dir}/leaf-urls.pem`,
    '-certfile', `${dir}/chain.pem`, '-passout', `pass:${s.PASSWORD}`, '-out', `${dir}/leaf-urls.p12`]);
  assert.equal(exported.status, 0, exported.output);
  return fs.readFileSync(`${dir}/leaf-urls.p12`);
}

test('network calls against the local service', async (t) => {
  const service = await startService();
  t.after(() => service.stop());

  await t.test('setFastSigning(false) empties the response cache', async () => {
    const pfx = signerWithCrlOn(service);
    const crl = '/static/crl-fresh.der';
    const sign = () => {
      const signed = ovlix.signPfx(s.samplePdf(), pfx, s.options({ password: s.PASSWORD, verify_crl: true }));
      assert.ok(s.lastSignatureValid(signed).ok);
    };
    ovlix.setFastSigning(true);
    sign();
    const first = await hits(service, crl);
    assert.ok(first >= 1, 'the CRL was fetched');
    sign();
    assert.equal(await hits(service, crl), first, 'fast signing answers from the cache');

    assert.equal(ovlix.setFastSigning(false), undefined);
    sign();
    assert.equal(await hits(service, crl), 2 * first, 'no cache while fast signing is off');
    // Back on, the cache starts empty: the next signature fetches again.
    ovlix.setFastSigning(true);
    sign();
    assert.equal(await hits(service, crl), 3 * first, 'the cache was emptied');
    sign();
    assert.equal(await hits(service, crl), 3 * first);
    assert.throws(() => ovlix.setFastSigning(0), { name: 'TypeError', code: 'InvalidArg' });
  });

  await t.test('addDoctimestamp with the service as timestamp authority', async () => {
    const input = s.samplePdf();
    const stamped = ovlix.addDoctimestamp(input, s.options({ tsa_url: `${service.baseUrl}/tsa`, tsa_fallback: false }));
    assert.equal(await hits(service, '/tsa'), 1);
    assert.ok(stamped.subarray(0, input.length).equals(input));
    assert.equal(s.qpdfCheck(stamped).status, 0);
    assert.match(stamped.toString('latin1'), /\/SubFilter\s*\/ETSI\.RFC3161/);
    // The token's imprint is the SHA-256 of the covered bytes; openssl
    // checks it and the authority's signature.
    const { der, covered } = s.lastSignatureParts(stamped);
    const digest = require('node:crypto').createHash('sha256').update(covered).digest('hex');
    const verified = s.run('openssl', ['ts', '-verify', '-digest', digest, '-in', s.writeTemp(der, 'token.der'),
      '-token_in', '-CAfile', s.pkiPath('root.pem'), '-untrusted', s.pkiPath('tsa-chain.pem')]);
    assert.equal(verified.status, 0, verified.output);
  });

  await t.test('a Promise document timestamp leaves the event loop running', async () => {
    // The service answers after two seconds; a timer firing every 50 ms
    // must keep firing meanwhile.
    const before = await hits(service, '/tsa/slow');
    const input = s.samplePdf();
    let ticks = 0;
    const timer = setInterval(() => { ticks += 1; }, 50);
    const started = Date.now();
    let stamped;
    try {
      stamped = await ovlix.promises.addDoctimestamp(input, { tsa_url: `${service.baseUrl}/tsa/slow?seconds=2`, tsa_fallback: false });
    } finally {
      clearInterval(timer);
    }
    const elapsed = Date.now() - started;
    assert.ok(elapsed >= 1900, `the answer came after ${elapsed} ms`);
    // Loaded machines delay timers; a blocked loop would give none at all.
    assert.ok(ticks >= 10, `${ticks} timer ticks in ${elapsed} ms`);
    assert.equal(await hits(service, '/tsa/slow'), before + 1);
    assert.ok(stamped.subarray(0, input.length).equals(input));
    assert.equal(s.qpdfCheck(stamped).status, 0);
    const { der, covered } = s.lastSignatureParts(stamped);
    const digest = require('node:crypto').createHash('sha256').update(covered).digest('hex');
    const verified = s.run('openssl', ['ts', '-verify', '-digest', digest, '-in', s.writeTemp(der, 'token.der'),
      '-token_in', '-CAfile', s.pkiPath('root.pem'), '-untrusted', s.pkiPath('tsa-chain.pem')]);
    assert.equal(verified.status, 0, verified.output);
  });
});
