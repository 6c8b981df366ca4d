#!/usr/bin/env bash
# Runs the README's two commands as a newcomer would: in a fresh minimal
# Debian 12 root (made with ../shared/tools/fresh-machine.sh), on the
# committed tree, with ../shared copied beside the project as CI has it.
# Prints how long each command took. Needs root and debootstrap.
#
#   scripts/fresh-machine-check.sh [ROOT]     (default /tmp/ovlix-fresh-root)
#
# ROOT is built once and kept pristine; every run works in a copy of it.
set -euo pipefail
cd "$(dirname "$0")/.."
project=$PWD
shared=$(realpath ../shared)
tool="$shared/tools/fresh-machine.sh"
pristine=${1:-/tmp/ovlix-fresh-root}
try="$pristine.try"

[[ -d $pristine ]] || bash "$tool" "$pristine" make
rm -rf "$try"
cp -a "$pristine" "$try"
cleanup() { bash "$tool" "$try" clean || true; }
trap cleanup EXIT
cp -a "$shared" "$try/shared"

status=0
for command in scripts/demo.sh scripts/test.sh; do
  echo "== $command (fresh root) =="
  start=$(date +%s)
  bash "$tool" "$try" run "$project" "$command" || status=$?
  echo "== $command: exit $status after $(( $(date +%s) - start )) s =="
  [[ $status -eq 0 ]] || break
done
exit $status
