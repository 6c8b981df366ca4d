'use strict';
// Checks the package's type declarations with tsc against
// tests/js/typed_usage.mts (js/tsconfig.json). TypeScript is a development
// dependency of js/ (npm install there); without it this check is skipped
// with exit status 77, which ctest reports as skipped, except in CI
// (OVLIX_REQUIRE_SHARED=1), where scripts/install-deps.sh must have
// installed it.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const packageDir = path.resolve(__dirname, '..', '..', 'js');
const tsc = path.join(packageDir, 'node_modules', 'typescript', 'bin', 'tsc');
if (!fs.existsSync(tsc)) {
  console.log(`TypeScript is not installed in ${packageDir}; run \`npm install\` there to check the types`);
  process.exit(process.env.OVLIX_REQUIRE_SHARED === '1' ? 1 : 77);
}
const result = spawnSync(process.execPath, [tsc, '-p', path.join(packageDir, 'tsconfig.json')],
  { stdio: 'inherit' });
process.exit(result.status === null ? 1 : result.status);
