'use strict';
// Loads libovlix.so, which is both the C library and a Node-API addon.
// require() only opens files named *.node, so the library is opened with
// process.dlopen. Where it is looked for, in order:
//   1. the file named by the OVLIX_LIBRARY environment variable (only that);
//   2. prebuilds/<platform>-<arch>/libovlix.so in this package (put there
//      by `npm pack`, see scripts/bundle-library.js);
//   3. build/libovlix.so of the source tree this folder belongs to.
// The module's exports are the library's own: the eleven functions,
// `promises`, then verify, documentInfo, signPfxFile and the Signer class.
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

module.exports = load();
