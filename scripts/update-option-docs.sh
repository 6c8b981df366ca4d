#!/usr/bin/env bash
# Rewrites docs/options.md and js/options.d.ts from the library's key table
# (src/options/option_keys.h). Run after changing the table; a test fails
# while the committed files differ from it.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
cmake --build "$build" --target option_docs >/dev/null
"$build/option_docs" markdown > docs/options.md
"$build/option_docs" dts > js/options.d.ts
echo "wrote docs/options.md and js/options.d.ts"
