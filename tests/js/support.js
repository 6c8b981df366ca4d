'use strict';
// Helpers shared by the tests of the Node.js module: the module itself, the
// test credentials (made by tests/pki/make_test_pki.sh; ctest passes the
// folder in OVLIX_TEST_PKI), temporary files, and the independent validators
// (poppler's pdfsig, qpdf, openssl) run on what the module returns.
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const sourceDir = path.resolve(__dirname, '..', '..');
const pkiDir = process.env.OVLIX_TEST_PKI || path.join(sourceDir, 'build', 'test-pki');
const PASSWORD = 'test-pass';

// The package in js/, which finds the library through OVLIX_LIBRARY.
const loadOvlix = () => require(path.join(sourceDir, 'js'));
const samplePdf = () => fs.readFileSync(path.join(sourceDir, 'samples', 'sample.pdf'));
const pkiPath = (name) => path.join(pkiDir, name);
const pki = (name) => fs.readFileSync(pkiPath(name));
const options = (object) => JSON.stringify(object);

const tempDirs = [];
process.on('exit', () => {
  for (const dir of tempDirs) fs.rmSync(dir, { recursive: true, force: true });
});
function tempDir() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ovlix-js-'));
  tempDirs.push(dir);
  return dir;
}
function writeTemp(bytes, name = 'doc.pdf') {
  const file = path.join(tempDir(), name);
  fs.writeFileSync(file, bytes);
  return file;
}

// The sanitizer tree preloads its runtime into node. Once node runs it is no
// longer needed, and programs started from here (the tests' own, and curl
// started by the library, which passes the process environment on) must not
// inherit it. Deleting it from process.env removes it from the process's
// environment.
const sanitizerPreload = process.env.LD_PRELOAD || '';
delete process.env.LD_PRELOAD;
const childEnv = process.env;

// The ovlix command of the same build.
const cliPath = process.env.OVLIX_CLI || path.join(sourceDir, 'build', 'ovlix');

function run(command, args, input) {
  const result = spawnSync(command, args, { input, env: childEnv, maxBuffer: 64 * 1024 * 1024 });
  if (result.error) throw result.error;
  return { status: result.status, stdout: result.stdout, output: `${result.stdout}${result.stderr}` };
}

// What `pdfsig -nocert` reports for each signature (certificate trust is not
// judged; the digest and the signature value are).
function pdfsig(pdf, password) {
  const args = ['-nocert'];
  if (password !== undefined) args.push('-upw', password);
  const { output } = run('pdfsig', [...args, writeTemp(pdf)]);
  const signatures = [];
  for (const line of output.split('\n')) {
    if (line.startsWith('Signature #')) {
      signatures.push({ total: false });
      continue;
    }
    const current = signatures[signatures.length - 1];
    if (current === undefined) continue;
    const field = (key) => (line.includes(key) ? line.slice(line.indexOf(key) + key.length) : undefined);
    current.field = field('- Signature Field Name: ') ?? current.field;
    current.validation = field('- Signature Validation: ') ?? current.validation;
    current.subFilter = field('- Signature Type: ') ?? current.subFilter;
    current.hash = field('- Signing Hash Algorithm: ') ?? current.hash;
    if (line.includes('Total document signed')) current.total = true;
  }
  return { signatures, output };
}

// The last signature is valid and covers the whole file.
function lastSignatureValid(pdf, password) {
  const report = pdfsig(pdf, password);
  const last = report.signatures[report.signatures.length - 1];
  return { ok: last !== undefined && last.validation === 'Signature is Valid.' && last.total, last, report };
}

// `qpdf --check`: exit 0 clean, 3 warnings, 2 errors.
function qpdfCheck(pdf, password) {
  const args = ['--check'];
  if (password !== undefined) args.push(`--password=${password}`);
  return run('qpdf', [...args, writeTemp(pdf)]);
}

// Every object of the file as qpdf's JSON (version 2) shows it, stream data
// included as stored; keys are "obj:N 0 R" and "trailer".
function pdfObjects(pdf, password) {
  const args = ['--json=2', '--json-key=qpdf', '--json-stream-data=inline', '--decode-level=none'];
  if (password !== undefined) args.push(`--password=${password}`);
  const { status, stdout, output } = run('qpdf', [...args, writeTemp(pdf)]);
  if (status !== 0 && status !== 3) throw new Error(`qpdf --json failed: ${output}`);
  return JSON.parse(stdout).qpdf[1];
}

// A text value of qpdf's JSON ("u:text") as a JavaScript string.
const jsonText = (value) => (typeof value === 'string' && value.startsWith('u:') ? value.slice(2) : value);

// The document information dictionary the trailer points at.
function infoDictionary(pdf, password) {
  const objects = pdfObjects(pdf, password);
  const info = objects.trailer.value['/Info'];
  return info === undefined ? {} : objects[`obj:${info}`].value;
}

// The /Prop_Build application names of every signature dictionary.
function buildPropertiesNames(pdf) {
  const names = [];
  for (const object of Object.values(pdfObjects(pdf))) {
    const value = object.value;
    if (value && value['/Type'] === '/Sig' && value['/Prop_Build']) {
      names.push(jsonText(value['/Prop_Build']['/App']['/Name']));
    }
  }
  return names;
}

// The producer text for a brand text such as "Ovlix_js".
const producerFor = (brand) => `${brand} 1.0.5; PDF signatures \u00a9 2026 Ovlix developers`;

// The value of the last signature's /Contents (DER, padding cut off) and the
// bytes its /ByteRange covers.
function lastSignatureParts(pdf) {
  const text = pdf.toString('latin1');
  const at = text.lastIndexOf('/ByteRange');
  const match = /\/ByteRange\s*\[\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*\]/.exec(text.slice(at));
  const [a, b, c, d] = match.slice(1).map(Number);
  const covered = Buffer.concat([pdf.subarray(a, a + b), pdf.subarray(c, c + d)]);
  const contents = Buffer.from(text.slice(a + b + 1, c - 1), 'hex');
  return { covered, der: contents.subarray(0, derLength(contents)) };
}

// The full length of the DER value at the start of `bytes`.
function derLength(bytes) {
  const first = bytes[1];
  if (first < 0x80) return 2 + first;
  const count = first & 0x7f;
  let length = 0;
  for (let i = 0; i < count; i++) length = length * 256 + bytes[2 + i];
  return 2 + count + length;
}

// `openssl cms -verify` of a detached CMS over `content`, chained to the test
// root.
function opensslCmsVerify(der, content) {
  return run('openssl', ['cms', '-verify', '-binary', '-inform', 'DER', '-in', writeTemp(der, 'sig.der'),
    '-content', writeTemp(content, 'content.bin'), '-CAfile', pkiPath('root.pem'), '-purpose', 'any',
    '-out', '/dev/null']);
}

// Holds `count` threads of libuv's pool (four unless UV_THREADPOOL_SIZE says
// otherwise), each waiting to open a named pipe for reading, until the
// returned release() opens the pipes for writing. Work queued meanwhile
// cannot start.
function holdPool(count = Number(process.env.UV_THREADPOOL_SIZE) || 4) {
  const dir = tempDir();
  const pipes = Array.from({ length: count }, (_, i) => path.join(dir, `pipe${i}`));
  const made = run('mkfifo', pipes);
  if (made.status !== 0) throw new Error(`mkfifo: ${made.output}`);
  const held = pipes.map((pipe) => new Promise((resolve) => {
    fs.open(pipe, 'r', (error, fd) => {
      if (!error) fs.closeSync(fd);
      resolve();
    });
  }));
  return async function release() {
    for (const pipe of pipes) fs.writeFileSync(pipe, 'go');
    await Promise.all(held);
  };
}

module.exports = {
  PASSWORD, buildPropertiesNames, childEnv, cliPath, holdPool, infoDictionary, jsonText, lastSignatureParts,
  lastSignatureValid, loadOvlix, options, opensslCmsVerify, pdfObjects, pdfsig, pki, pkiDir, pkiPath,
  producerFor, qpdfCheck, run, samplePdf, sanitizerPreload, sourceDir, tempDir, writeTemp,
};
