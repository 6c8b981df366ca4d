#!/usr/bin/env bash
# Tries Ovlix as a newcomer would, in a fresh minimal Debian 12 root (made
# with ../shared/tools/fresh-machine.sh), on the committed tree. Needs root
# and debootstrap.
#
#   scripts/fresh-machine-check.sh [ROOT]
#       runs the README's two commands, with ../shared copied beside the
#       project as CI has it, and prints how long each took;
#   scripts/fresh-machine-check.sh --demo [ROOT]
#       the first of the two only (install, build, sign the sample): a
#       quicker check that the install script is complete;
#   scripts/fresh-machine-check.sh --package [ROOT]
#       builds the Debian package here (scripts/package.sh), installs it in
#       the fresh root with `apt install ./ovlix_*.deb` (so its dependencies
#       must be complete), signs the sample there with the installed
#       `ovlix`, and has pdfsig check the result here.
#
# ROOT (default /tmp/ovlix-fresh-root) is built once and kept pristine; every
# run works in a copy of it, removed afterwards (kept with KEEP_FRESH_COPY=1).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=readme
if [[ ${1:-} = --package ]]; then mode=package; shift; fi
if [[ ${1:-} = --demo ]]; then mode=demo; shift; fi
project=$PWD
shared=$(realpath ../shared)
tool="$shared/tools/fresh-machine.sh"
pristine=${1:-/tmp/ovlix-fresh-root}

[[ -d $pristine ]] || bash "$tool" "$pristine" make
try=$(mktemp -d "${TMPDIR:-/tmp}/ovlix-fresh.XXXXXX")
cp -a "$pristine/." "$try"
cleanup() {
  bash "$tool" "$try" clean || true
  # Never remove a copy that still has the host's /proc, /sys or /dev bound in.
  if [[ ${KEEP_FRESH_COPY:-0} = 1 ]] || grep -q " $try/" /proc/mounts; then
    echo "fresh root copy kept in $try"
  else
    rm -rf --one-file-system "$try"
  fi
}
trap cleanup EXIT

# Runs COMMAND in the fresh root and reports its exit status and time.
timed_run() {
  local command=$1 status=0 start
  echo "== $command (fresh root) =="
  start=$(date +%s)
  bash "$tool" "$try" run "$project" "$command" || status=$?
  echo "== $command: exit $status after $(( $(date +%s) - start )) s =="
  return $status
}

if [[ $mode = readme || $mode = demo ]]; then
  cp -a "$shared" "$try/shared"
  commands=(scripts/demo.sh scripts/test.sh)
  [[ $mode = demo ]] && commands=(scripts/demo.sh)
  for command in "${commands[@]}"; do
    timed_run "$command"
  done
  exit 0
fi

# The package, a throw-away credential (the fresh root has no openssl) and
# the signer's options go to /package in the root.
deb=$(scripts/package.sh | tail -1)
mkdir -p "$try/package"
cp "$deb" "$try/package/"
bash tests/pki/make_test_pki.sh "$try/package/pki" >/dev/null
printf '{"password":"test-pass","rect":[320,40,580,150],"cn":"Ovlix Test Signer","reason":"Installed package"}' \
  >"$try/package/options.json"
echo "package: $(basename "$deb")"
dpkg-deb -f "$deb" Depends | sed 's/^/  Depends: /'
timed_run "cd /package && apt-get update -qq && apt install -y ./ovlix_*.deb && ovlix version \
  && ovlix sign /project/samples/sample.pdf pki/leaf-modern.p12 @options.json -o signed.pdf && ls -l signed.pdf"
echo "== pdfsig -nocert on the file signed in the fresh root =="
pdfsig -nocert "$try/package/signed.pdf" | tee "$try/package/pdfsig.txt"
grep -q "Signature is Valid." "$try/package/pdfsig.txt"
