'use strict';
// The package as a user gets it: `npm pack` of js/ (which bundles the built
// library), installed from the tarball into an empty project outside the
// source tree, then used there through require() and import. Slow (npm), so
// it runs in the normal tree only.
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');
const s = require('./support');

const packageDir = path.join(s.sourceDir, 'js');

function runIn(cwd, command, args, env) {
  const result = spawnSync(command, args, { cwd, env, encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 });
  if (result.error) throw result.error;
  return { status: result.status, stdout: result.stdout, output: `${result.stdout}${result.stderr}` };
}

// Users of the package: each signs with a synchronous and a Promise call,
// with a Signer and with signPfxFile (outputs to argv[5] to argv[8]), prints
// what verify and documentInfo say of the file signPfxFile wrote, then the
// line of its memory map that shows where the library was loaded from.
const commonJsUser = `
const fs = require('fs');
const ovlix = require('ovlix');
const { Signer, verify, documentInfo, signPfxFile } = require('ovlix');
const [pdf, pfx, password, syncOut, promiseOut, signerOut, fileOut] = process.argv.slice(2);
const options = { password, reason: 'CommonJS' };
fs.writeFileSync(syncOut, ovlix.signPfx(fs.readFileSync(pdf), fs.readFileSync(pfx), options));
const signer = Signer.open(fs.readFileSync(pfx), { password });
fs.writeFileSync(signerOut, signer.signPdf(fs.readFileSync(pdf), { reason: 'CommonJS' }));
signer.close();
signPfxFile(pdf, fileOut, fs.readFileSync(pfx), options);
console.log(JSON.stringify({ signatures: verify(fs.readFileSync(fileOut), {}).signature_count,
  pages: documentInfo(fs.readFileSync(fileOut), {}).page_count }));
ovlix.promises.signPfx(fs.readFileSync(pdf), fs.readFileSync(pfx), JSON.stringify(options)).then((signed) => {
  fs.writeFileSync(promiseOut, signed);
  console.log(fs.readFileSync('/proc/self/maps', 'utf8').split('\\n').find((l) => l.includes('libovlix.so')));
});
`;
const esModuleUser = `
import fs from 'node:fs';
import { signPfx, promises, version, Signer, verify, documentInfo, signPfxFile } from 'ovlix';
const [pdf, pfx, password, syncOut, promiseOut, signerOut, fileOut] = process.argv.slice(2);
const options = { password, reason: 'ES module ' + version() };
fs.writeFileSync(syncOut, signPfx(fs.readFileSync(pdf), fs.readFileSync(pfx), options));
fs.writeFileSync(promiseOut, await promises.signPfx(fs.readFileSync(pdf), fs.readFileSync(pfx), options));
const signer = await promises.openSigner(fs.readFileSync(pfx), { password });
if (!(signer instanceof Signer)) throw new Error('openSigner did not give a Signer');
fs.writeFileSync(signerOut, await signer.promises.signPdf(fs.readFileSync(pdf), { reason: options.reason }));
signer.close();
await promises.signPfxFile(pdf, fileOut, fs.readFileSync(pfx), options);
if (verify(fs.readFileSync(fileOut), {}).signature_count !== 1) throw new Error('verify: not one signature');
console.log(JSON.stringify({ signatures: (await promises.verify(fs.readFileSync(fileOut), {})).signature_count,
  pages: (await promises.documentInfo(fs.readFileSync(fileOut), {})).page_count }));
if (documentInfo(fs.readFileSync(fileOut), {}).signatures.length !== 1) throw new Error('documentInfo: not one signature');
console.log(fs.readFileSync('/proc/self/maps', 'utf8').split('\\n').find((l) => l.includes('libovlix.so')));
`;

test('npm pack, install the tarball elsewhere, sign through require and import', () => {
  const work = s.tempDir();
  assert.ok(path.relative(s.sourceDir, work).startsWith('..'), 'the project is outside the source tree');
  // npm, kept away from the user's cache.
  const npmEnv = { ...s.childEnv, npm_config_cache: path.join(work, 'npm-cache'), npm_config_update_notifier: 'false' };

  // A copy of js/ without what a developer's checkout may hold, packed with
  // the library of this build (OVLIX_LIBRARY, set by ctest).
  const staged = path.join(work, 'package');
  fs.cpSync(packageDir, staged, {
    recursive: true,
    filter: (source) => !['node_modules', 'prebuilds'].includes(path.basename(source)),
  });
  const packed = runIn(staged, 'npm', ['pack', '--json', '--pack-destination', work], npmEnv);
  assert.equal(packed.status, 0, packed.output);
  const [summary] = JSON.parse(packed.stdout);
  const files = summary.files.map((file) => file.path).sort();
  assert.deepEqual(files, ['README.md', 'index.d.ts', 'index.js', 'index.mjs', 'lib/runtime-check.js',
    'options.d.ts', 'package.json', 'prebuilds/linux-x64/libovlix.so']);
  const library = summary.files.find((file) => file.path === 'prebuilds/linux-x64/libovlix.so');
  assert.ok(library.size > 1e6 && library.size < 30e6, `library of ${library.size} bytes (stripped)`);
  const tarball = path.join(work, summary.filename);

  // An empty project, installed from the tarball without the network.
  const project = path.join(work, 'project');
  fs.mkdirSync(project);
  fs.writeFileSync(path.join(project, 'package.json'), '{ "name": "consumer", "version": "1.0.0", "private": true }\n');
  const installed = runIn(project, 'npm', ['install', '--offline', '--no-audit', '--no-fund', tarball], npmEnv);
  assert.equal(installed.status, 0, installed.output);

  // The project's node finds the package's own library: no OVLIX_LIBRARY.
  const userEnv = { ...s.childEnv };
  delete userEnv.OVLIX_LIBRARY;
  const bundled = path.join(project, 'node_modules', 'ovlix', 'prebuilds', 'linux-x64', 'libovlix.so');
  for (const [file, source, reason] of [['user.cjs', commonJsUser, 'CommonJS'], ['user.mjs', esModuleUser, 'ES module 1.0.5']]) {
    fs.writeFileSync(path.join(project, file), source);
    const outputs = ['sync', 'promise', 'signer', 'file'].map((kind) => path.join(work, `${file}-${kind}.pdf`));
    const ran = runIn(project, process.execPath, [file, path.join(s.sourceDir, 'samples', 'sample.pdf'),
      s.pkiPath('leaf-modern.p12'), s.PASSWORD, ...outputs], userEnv);
    assert.equal(ran.status, 0, `${file}: ${ran.output}`);
    assert.ok(ran.stdout.trim().endsWith(bundled), `${file} loaded: ${ran.stdout}`);
    assert.deepEqual(JSON.parse(ran.stdout.split('\n')[0]), { signatures: 1, pages: 1 }, ran.stdout);
    for (const output of outputs) {
      const signed = fs.readFileSync(output);
      const { ok, report } = s.lastSignatureValid(signed);
      assert.ok(ok, `${output}: ${report.output}`);
      assert.equal(s.qpdfCheck(signed).status, 0);
      assert.match(signed.toString('latin1'), new RegExp(`/Reason\\s*\\(${reason}\\)`));
      assert.equal(s.jsonText(s.infoDictionary(signed)['/Producer']), s.producerFor('Ovlix_js'));
    }
  }
});
