'use strict';
// Loads libovlix.so, which is both the C library and a Node-API addon.
// require() only opens files named *.node, so the library is opened with
// process.dlopen. Where it is looked for, in order:
//   1. the file named by the OVLIX_LIBRARY environment variable (only that);
//   2. prebuilds/<platform>-<arch>/libovlix.so in this package (put there
//      by `npm pack`, see scripts/bundle-library.js);
//   3. build/libovlix.so of the source tree this folder belongs to.
// The module's exports are the library's own: the eleven functions,
// `promises`, then verify, documentInfo, signPfxFile, the Signer class,
// beginSignature, finishSignature and their file variants; promises.signWith
// is made here.
const fs = require('fs');
const path = require('path');
const { curlWarning, explainLoadFailure, platformProblem } = require('./lib/runtime-check');

const prebuiltFolder = `${process.platform}-${process.arch}`;

function libraryPath() {
  const override = process.env.OVLIX_LIBRARY;
  if (override) return override;
  const prebuilt = path.join(__dirname, 'prebuilds', prebuiltFolder, 'libovlix.so');
  if (fs.existsSync(prebuilt)) return prebuilt;
  const built = path.join(__dirname, '..', 'build', 'libovlix.so');
  if (fs.existsSync(built)) return built;
  // No library for this machine: say why before saying where we looked.
  const problem = platformProblem();
  if (problem) throw loadError(problem);
  throw loadError(`libovlix.so not found (looked for ${prebuilt} and ${built}); ` +
                  'build it from source (see README.md) or set OVLIX_LIBRARY to its path');
}

function loadError(message, cause) {
  const error = new Error(`ovlix: ${message}`, cause === undefined ? undefined : { cause });
  error.code = 'ERR_OVLIX_LOAD';
  return error;
}

function load() {
  const file = libraryPath();
  // The loader itself checks glibc, libstdc++ and QPDF's library; its
  // message is turned into one that names what to install.
  const addon = { exports: {} };
  try {
    process.dlopen(addon, file);
  } catch (error) {
    throw loadError(explainLoadFailure(file, error.message), error);
  }
  const warning = curlWarning();
  if (warning) process.emitWarning(`ovlix: ${warning}`, { code: 'OVLIX_NO_CURL' });
  return addon.exports;
}

// The finish options among signWith's: what the signing state must not hold.
const finishKeys = ['tsa_auth', 'doc_tsa_auth', 'open_password'];

function finishOptions(options) {
  const all = typeof options === 'string' ? JSON.parse(options) : (options || {});
  const picked = {};
  for (const key of finishKeys) if (all[key] !== undefined) picked[key] = all[key];
  return picked;
}

function addSignWith(ovlix) {
  // Both phases around an async function that has the key sign.
  ovlix.promises.signWith = async function signWith(pdf, certificates, options, sign) {
    if (typeof sign !== 'function') {
      const error = new TypeError('signWith: the fourth argument must be a function (toSign, info) => signature');
      error.code = 'InvalidArg';
      throw error;
    }
    const begun = await ovlix.promises.beginSignature(pdf, certificates, options);
    const value = await sign(begun.toSign, begun.info);
    return ovlix.promises.finishSignature(begun.state, Buffer.from(value), finishOptions(options));
  };
  return ovlix;
}

module.exports = addSignWith(load());
