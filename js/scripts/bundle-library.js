'use strict';
// Run by `npm pack` (the prepack script): copies the built library into
// prebuilds/linux-x64/libovlix.so, where index.js looks first, so that the
// tarball carries it. The library comes from OVLIX_LIBRARY when set, else
// from the build tree beside this package (../build/libovlix.so). Debug
// information is stripped from the copy (about 50 MB down to 6 MB); the
// build tree keeps it. With --remove (the postpack script) it deletes the
// copy again, so that a source tree never loads a stale library from there.
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');

const packageDir = path.resolve(__dirname, '..');
const source = process.env.OVLIX_LIBRARY || path.join(packageDir, '..', 'build', 'libovlix.so');
const targetDir = path.join(packageDir, 'prebuilds', 'linux-x64');
const target = path.join(targetDir, 'libovlix.so');

if (process.argv.includes('--remove')) {
  fs.rmSync(path.join(packageDir, 'prebuilds'), { recursive: true, force: true });
  process.exit(0);
}
if (!fs.existsSync(source)) {
  console.error(`bundle-library: ${source} not found; build the library first ` +
                '(cmake --build build --target ovlix) or set OVLIX_LIBRARY to it');
  process.exit(1);
}
fs.mkdirSync(targetDir, { recursive: true });
fs.rmSync(target, { force: true });
const stripped = spawnSync('strip', ['--strip-debug', '-o', target, source], { stdio: 'inherit' });
if (stripped.error || stripped.status !== 0) {
  console.error('bundle-library: strip failed or is missing; the library is copied with its debug information');
  fs.copyFileSync(source, target);
}
fs.chmodSync(target, 0o755);
console.error(`bundle-library: ${source} -> ${path.relative(packageDir, target)}`);
