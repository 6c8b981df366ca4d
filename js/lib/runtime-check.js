'use strict';
// What the prebuilt library needs from the machine, and the sentences that
// say what is missing when it cannot load. The dynamic loader's own error
// names the missing piece (a shared library, a glibc or libstdc++ symbol
// version); it is turned into the Debian package that supplies it.

// The prebuilt library is built on Debian 12: glibc 2.34+ and GCC 12's
// libstdc++ are the oldest it runs with.
const PREBUILT_TARGET = 'Linux on x86-64 (Debian 12 or newer, or a system with glibc 2.34+)';

// Shared libraries the prebuilt library (or QPDF's library) needs, and the
// Debian package of each.
const DEBIAN_PACKAGES = {
  'libqpdf.so.29': 'libqpdf29',
  'libstdc++.so.6': 'libstdc++6',
  'libgcc_s.so.1': 'libgcc-s1',
  'libjpeg.so.62': 'libjpeg62-turbo',
  'libz.so.1': 'zlib1g',
  'libgnutls.so.30': 'libgnutls30',
  'libpng16.so.16': 'libpng16-16',
  'libharfbuzz.so.0': 'libharfbuzz0b',
  'libharfbuzz-subset.so.0': 'libharfbuzz-subset0',
  'libfontconfig.so.1': 'libfontconfig1',
  'libfreetype.so.6': 'libfreetype6',
};

// Why the prebuilt library cannot serve this machine at all, or null.
function platformProblem() {
  if (process.platform === 'linux' && process.arch === 'x64') return null;
  return `the prebuilt library serves ${PREBUILT_TARGET} only, ` +
    `and this is ${process.platform}-${process.arch}; ` +
    'build libovlix.so from source (see README.md) and set OVLIX_LIBRARY to its path';
}

// The library runs the curl program for timestamps, OCSP and CRLs. Without
// it only those calls fail, so its absence is a warning, not a load error.
function curlWarning() {
  const fs = require('fs');
  const path = require('path');
  const found = (process.env.PATH || '').split(path.delimiter).some((dir) => {
    try {
      fs.accessSync(path.join(dir || '.', 'curl'), fs.constants.X_OK);
      return true;
    } catch {
      return false;
    }
  });
  return found ? null : 'the curl program is not on PATH, so timestamps, OCSP and CRL requests will fail ' +
    '(Debian package curl: apt-get install curl)';
}

// The C library's version ("2.36"), or null when it is not glibc (musl).
function glibcVersion() {
  const header = process.report && process.report.getReport().header;
  return (header && header.glibcVersionRuntime) || null;
}

// A sentence for a failed process.dlopen of `file` with `message`.
function explainLoadFailure(file, message) {
  const missing = /([^\s:/]+\.so(?:\.[\d.]+)?): cannot open shared object file/.exec(message);
  if (missing && !file.endsWith(missing[1])) {
    const library = missing[1];
    const debianPackage = DEBIAN_PACKAGES[library];
    const install = debianPackage
      ? `install the Debian package ${debianPackage} (apt-get install ${debianPackage})`
      : `install the package that provides it (apt-file search ${library})`;
    return `libovlix.so needs the shared library ${library}, which this system lacks: ${install}. ` +
      `(Loading ${file} failed: ${message})`;
  }
  const version = /version `((GLIBC|GLIBCXX|CXXABI)_[\d.]+)' not found/.exec(message);
  if (version) {
    const needed = version[1];
    const what = version[2] === 'GLIBC'
      ? `glibc ${needed.slice('GLIBC_'.length)} or newer ` +
        `(package libc6; this system has ${glibcVersion() || 'another C library'})`
      : 'the C++ runtime of GCC 12 or newer ' +
        `(package libstdc++6 of Debian 12 or newer; ${needed} is missing)`;
    return `libovlix.so needs ${what}. The prebuilt library serves ${PREBUILT_TARGET}; ` +
      `elsewhere build it from source (see README.md). (Loading ${file} failed: ${message})`;
  }
  if (/wrong ELF class|invalid ELF header|ELF file OS ABI invalid|file too short/.test(message)) {
    return `${file} is not a library for this machine (${process.platform}-${process.arch}): ${message}`;
  }
  if (glibcVersion() === null && process.platform === 'linux') {
    return `libovlix.so needs glibc (Debian 12 or newer); this system's C library is another (musl?). ` +
      `Build it from source there (see README.md). (Loading ${file} failed: ${message})`;
  }
  return `could not load ${file}: ${message}`;
}

module.exports = { curlWarning, explainLoadFailure, platformProblem, DEBIAN_PACKAGES, PREBUILT_TARGET };
