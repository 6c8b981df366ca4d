#!/usr/bin/env bash
# docs/options.md, js/options.d.ts and every command's help must say what the
# library's key table says.
# Usage: option_docs_test.sh OPTION_DOCS_TOOL OVLIX_CLI SOURCE_DIR
set -euo pipefail
tool="$1"
cli="$2"
source_dir="$3"
failures=0

compare() {  # generated-by-argument committed-file
  if ! diff -u "$source_dir/$2" <("$tool" "$1") > /tmp/option_docs_diff.$$; then
    echo "FAIL: $2 differs from the key table (run scripts/update-option-docs.sh):"
    head -40 /tmp/option_docs_diff.$$
    failures=$((failures + 1))
  fi
  rm -f /tmp/option_docs_diff.$$
}
compare markdown docs/options.md
compare dts js/options.d.ts

# Each command's help lists exactly the keys of the operation it names.
keys_of() {  # operation -> key names, one per line, sorted
  "$tool" markdown | sed -n "s/^- \*\*$1\*\*: //p" | tr -d '`' | tr ',' '\n' | tr -d ' ' | sort
}
commands="$("$cli" help | sed -n 's/^  \([a-z-]*\)\t.*/\1/p')"
[ -n "$commands" ] || { echo "FAIL: ovlix help lists no commands"; exit 1; }
for command in $commands; do
  help="$("$cli" help "$command")"
  if [ "$("$cli" "$command" --help)" != "$help" ]; then
    echo "FAIL: ovlix $command --help differs from ovlix help $command"
    failures=$((failures + 1))
  fi
  operation="$(sed -n 's/^option keys, read as ovlix_\([a-z_]*\) reads them:$/\1/p' <<<"$help")"
  [ -n "$operation" ] || continue
  listed="$(sed -n 's/^  \([a-z_]*\) (.*)$/\1/p' <<<"$help" | sort)"
  expected="$(keys_of "$operation")"
  if [ -z "$expected" ] || [ "$listed" != "$expected" ]; then
    echo "FAIL: ovlix help $command does not list the keys of $operation:"
    diff <(echo "$expected") <(echo "$listed") || true
    failures=$((failures + 1))
  fi
done

[ "$failures" -eq 0 ] && echo "option docs and help agree with the key table"
exit "$failures"
