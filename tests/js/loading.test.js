'use strict';
// What the package says when the library cannot load: the dynamic loader's
// message turned into a sentence naming what is missing, with the Debian
// package that supplies it. Real loader failures come from small libraries
// built here.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');
// The sanitizer tree preloads its runtime into node; a child node that loads
// the instrumented library needs it too. (support.js drops it from this
// process's environment.)
const sanitizerPreload = process.env.LD_PRELOAD;
const s = require('./support');

const { explainLoadFailure } = require(path.join(s.sourceDir, 'js', 'lib', 'runtime-check'));

// Loads the package in a fresh node with OVLIX_LIBRARY set to `library`;
// the error it throws, as { code, message, cause }.
function loadWith(library) {
  const script = `try { require(${JSON.stringify(path.join(s.sourceDir, 'js'))}); console.log('{}'); }
    catch (e) { console.log(JSON.stringify({ code: e.code, message: e.message, cause: e.cause && e.cause.message })); }`;
  const { spawnSync } = require('node:child_process');
  const result = spawnSync(process.execPath, ['-e', script],
    { env: { ...s.childEnv, OVLIX_LIBRARY: library }, encoding: 'utf8' });
  assert.equal(result.status, 0, result.stderr);
  return JSON.parse(result.stdout);
}

// A shared library that needs `missing`, which then is removed.
function libraryNeeding(missing) {
  const dir = s.tempDir();
  const source = path.join(dir, 'stub.c');
  fs.writeFileSync(source, 'int ovlix_stub(void) { return 1; }\n');
  const compile = (args) => {
    const made = s.run('cc', ['-shared', '-fPIC', ...args]);
    assert.equal(made.status, 0, made.output);
  };
  compile(['-o', path.join(dir, missing), source, `-Wl,-soname,${missing}`]);
  const library = path.join(dir, 'libneeds.so');
  compile(['-o', library, source, `-L${dir}`, '-Wl,--no-as-needed', `-l:${missing}`]);
  fs.rmSync(path.join(dir, missing));
  return library;
}

test('a missing shared library is named, with where to get it', () => {
  const library = libraryNeeding('libovlix-absent.so.3');
  const failure = loadWith(library);
  assert.equal(failure.code, 'ERR_OVLIX_LOAD');
  assert.match(failure.message, /^ovlix: libovlix\.so needs the shared library libovlix-absent\.so\.3, which this system lacks: install the package that provides it \(apt-file search libovlix-absent\.so\.3\)\./);
  assert.match(failure.cause, /libovlix-absent\.so\.3: cannot open shared object file/);

  // The same loader message for the libraries the prebuilt library needs
  // names their Debian packages.
  const cases = [['libqpdf.so.29', 'libqpdf29'], ['libstdc++.so.6', 'libstdc++6'], ['libjpeg.so.62', 'libjpeg62-turbo']];
  for (const [name, debianPackage] of cases) {
    const message = failure.cause.replaceAll('libovlix-absent.so.3', name);
    assert.match(explainLoadFailure(library, message),
      new RegExp(`needs the shared library ${name.replace(/[.+]/g, '\\$&')}, which this system lacks: install the Debian package ${debianPackage.replace(/[.+]/g, '\\$&')} \\(apt-get install`));
  }
});

test('a glibc or C++ runtime too old, and a file that is no library, are said so', () => {
  const old = explainLoadFailure('/x/libovlix.so',
    "/lib/x86_64-linux-gnu/libc.so.6: version `GLIBC_2.34' not found (required by /x/libovlix.so)");
  assert.match(old, /^libovlix\.so needs glibc 2\.34 or newer \(package libc6; this system has \d+\.\d+\)/);
  const oldCxx = explainLoadFailure('/x/libovlix.so',
    "/lib/x86_64-linux-gnu/libstdc++.so.6: version `GLIBCXX_3.4.29' not found (required by /x/libovlix.so)");
  assert.match(oldCxx, /needs the C\+\+ runtime of GCC 12 or newer \(package libstdc\+\+6 .*GLIBCXX_3\.4\.29 is missing\)/);

  const notALibrary = s.writeTemp('not a library\n'.repeat(100), 'libovlix.so');
  const failure = loadWith(notALibrary);
  assert.equal(failure.code, 'ERR_OVLIX_LOAD');
  assert.match(failure.message, /is not a library for this machine \(linux-x64\): .*(invalid ELF header|file too short)/);
});

test('without curl the package loads with a warning; without a library it says where it looked', () => {
  const { spawnSync } = require('node:child_process');
  const script = `const o = require(${JSON.stringify(path.join(s.sourceDir, 'js'))}); console.log(o.version());`;
  const loaderEnv = sanitizerPreload ? { ...s.childEnv, LD_PRELOAD: sanitizerPreload } : s.childEnv;
  const noCurl = spawnSync(process.execPath, ['-e', script],
    { env: { ...loaderEnv, PATH: s.tempDir() }, encoding: 'utf8' });
  assert.equal(noCurl.status, 0, noCurl.stderr);
  assert.equal(noCurl.stdout, '1.0.5\n');
  assert.match(noCurl.stderr, /\[OVLIX_NO_CURL\] Warning: ovlix: the curl program is not on PATH, .*apt-get install curl/);
  const withCurl = spawnSync(process.execPath, ['-e', script], { env: loaderEnv, encoding: 'utf8' });
  assert.equal(withCurl.status, 0, withCurl.stderr);
  assert.doesNotMatch(withCurl.stderr, /OVLIX_NO_CURL/);

  // A copy of the package away from any build tree, without its library.
  const copy = path.join(s.tempDir(), 'ovlix');
  fs.cpSync(path.join(s.sourceDir, 'js'), copy, {
    recursive: true,
    filter: (source) => !['node_modules', 'prebuilds'].includes(path.basename(source)),
  });
  const env = { ...s.childEnv };
  delete env.OVLIX_LIBRARY;
  const missing = spawnSync(process.execPath, ['-e', `try { require(${JSON.stringify(copy)}) } catch (e) { console.log(e.code, e.message) }`],
    { env, encoding: 'utf8' });
  assert.equal(missing.stdout.trim(), `ERR_OVLIX_LOAD ovlix: libovlix.so not found (looked for ${copy}/prebuilds/linux-x64/libovlix.so ` +
    `and ${path.dirname(copy)}/build/libovlix.so); build it from source (see README.md) or set OVLIX_LIBRARY to its path`);
});
