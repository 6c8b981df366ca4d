#!/usr/bin/env bash
# The ovlix command end to end: a CMS made by `ovlix cms` verifies with
# openssl, prepare, cms and embed give a valid signature, and failures reach stderr with a
# non-zero exit.
set -euo pipefail
cli="$OVLIX_CLI"
pki="$OVLIX_TEST_PKI"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

[ "$("$cli" version)" = "1.0.5" ] || fail "version"

printf 'content to sign' > "$work/data.bin"
printf '{"password":"test-pass","hash_algo":"sha384","pades":true}' > "$work/opts.json"
"$cli" cms "$work/data.bin" "$pki/leaf-modern.p12" @"$work/opts.json" -o "$work/sig.der"
openssl cms -verify -binary -inform DER -in "$work/sig.der" -content "$work/data.bin" \
  -CAfile "$pki/root.pem" -purpose any -out /dev/null 2>"$work/verify.txt" \
  || fail "openssl rejected the CMS: $(cat "$work/verify.txt")"

# PEM credentials need no password; the CMS goes to standard output.
"$cli" cms "$work/data.bin" "$pki/key-then-certs.pem" > "$work/sig2.der"
openssl cms -verify -binary -inform DER -in "$work/sig2.der" -content "$work/data.bin" \
  -CAfile "$pki/root.pem" -purpose any -out /dev/null 2>/dev/null || fail "PEM signature"

if "$cli" cms "$work/data.bin" "$pki/leaf-modern.p12" '{"password":"nope"}' -o "$work/x" 2>"$work/err.txt"; then
  fail "wrong password accepted"
fi
grep -q '^ovlix: pkcs12: ' "$work/err.txt" || fail "message: $(cat "$work/err.txt")"
[ ! -e "$work/x" ] || fail "output written on failure"

sample="$(dirname "$0")/../../samples/sample.pdf"
"$cli" prepare "$sample" '{}' -o "$work/prepared.pdf" --tbs "$work/tbs.bin"
"$cli" cms "$work/tbs.bin" "$pki/key-then-certs.pem" -o "$work/tbs.der"
"$cli" embed "$work/prepared.pdf" "$work/tbs.der" -o "$work/signed.pdf"
pdfsig -nocert "$work/signed.pdf" | grep -q "Signature is Valid." || fail "embed"
[ "$(stat -c %s "$work/signed.pdf")" = "$(stat -c %s "$work/prepared.pdf")" ] || fail "length changed"

if "$cli" embed "$work/data.bin" "$work/tbs.der" -o "$work/y" 2>"$work/err2.txt"; then
  fail "embed into a file without placeholder"
fi
grep -qx 'ovlix: no /ByteRange' "$work/err2.txt" || fail "embed message: $(cat "$work/err2.txt")"

if "$cli" frobnicate 2>/dev/null; then fail "unknown command accepted"; fi
echo "cli ok"
