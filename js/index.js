'use strict';
// Loads libovlix.so, which is both the C library and a Node-API addon.
// require() only opens files named *.node, so the library is opened with
// process.dlopen. Where it is looked for, in order:
//   1. the file named by the OVLIX_LIBRARY environment variable (only that);
//   2. libovlix.so beside this file (the package's own copy);
//   3. build/libovlix.so of the source tree this folder belongs to.
const fs = require('fs');
const path = require('path');

function libraryPath() {
  const override = process.env.OVLIX_LIBRARY;
  if (override) return override;
  const candidates = [
    path.join(__dirname, 'libovlix.so'),
    path.join(__dirname, '..', 'build', 'libovlix.so'),
  ];
  const found = candidates.find((file) => fs.existsSync(file));
  if (found === undefined) {
    throw new Error(`libovlix.so not found (looked for ${candidates.join(', ')}); ` +
                    'build it or set OVLIX_LIBRARY to its path');
  }
  return found;
}

const addon = { exports: {} };
process.dlopen(addon, libraryPath());
module.exports = addon.exports;
