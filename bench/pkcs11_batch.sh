#!/usr/bin/env bash
# sign-batch with a key on a SoftHSM 2 token beside the same batch with the
# PKCS#12 file of the same RSA-2048 key, and C_Sign's own time per call on
# that token: the token path should cost at most about C_Sign's time per file
# more. Prints a Markdown table.
#
#   bench/pkcs11_batch.sh [--files N] [--runs N] [--jobs N]
#
# Needs build/ovlix and build/test-pki (make them with the normal build and
# ctest -R make_test_pki), softhsm2 and opensc.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
files=1000
runs=3
jobs=1
while [[ $# -gt 0 ]]; do
  case "$1" in
    --files) files=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
module=/usr/lib/softhsm/libsofthsm2.so
pki=$root/build/test-pki
ovlix=$root/build/ovlix
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bash tests/scripts/make_softhsm_token.sh "$pki" "$work/token"
export SOFTHSM2_CONF=$work/token/softhsm2.conf
cc -O2 -I/usr/include/p11-kit-1 bench/pkcs11_sign_time.c -o "$work/pkcs11_sign_time" -ldl

mkdir -p "$work/in"
for i in $(seq 1 "$files"); do cp samples/sample.pdf "$work/in/f$i.pdf"; done
options='{"signing_time":"D:20260102030405+00'"'"'00'"'"'","placements":[]}'

# The median wall time of `runs` runs of a command, in seconds.
median() {
  local times=()
  for _ in $(seq 1 "$runs"); do
    rm -rf "$work/out"
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc)")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

# The file list goes through xargs-free globbing: one process per batch.
inputs=("$work/in"/*.pdf)
pfx_time=$(median "$ovlix" sign-batch "$pki/leaf-modern.p12" \
  "$(echo "$options" | sed 's/}$/,"password":"test-pass"}/')" -O "$work/out" --jobs "$jobs" --no-sync "${inputs[@]}")
export OVLIX_PKCS11_PIN=1234
token_time=$(median "$ovlix" sign-batch --pkcs11 'pkcs11:token=Ovlix%20Token;object=signer' \
  --pkcs11-module "$module" "$options" -O "$work/out" --jobs "$jobs" --no-sync "${inputs[@]}")
pdfsig -nocert "$work/out/f1.pdf" | grep -q "Signature is Valid." || { echo "token output invalid" >&2; exit 1; }
c_sign_us=$("$work/pkcs11_sign_time" "$module" "Ovlix Token" signer 1234 1000)

per_file() { echo "scale=1; $1 * 1000000 / $files" | bc; }
pfx_us=$(per_file "$pfx_time")
token_us=$(per_file "$token_time")
extra_us=$(echo "scale=1; $token_us - $pfx_us" | bc)
echo "| $files small files, --jobs $jobs, median of $runs | total (s) | per file (µs) |"
echo "| --- | --- | --- |"
echo "| sign-batch, PKCS#12 key | $pfx_time | $pfx_us |"
echo "| sign-batch, SoftHSM key | $token_time | $token_us |"
echo "| token path minus PKCS#12 path | | $extra_us |"
echo "| C_SignInit + C_Sign alone (RSA-2048, CKM_RSA_PKCS) | | $c_sign_us |"
