#!/usr/bin/env bash
# Two-phase signing from the shell: `ovlix begin` in one process, the value
# made by `openssl pkeyutl` as the outside key, `ovlix finish` in another
# process from the state file; refusals reach stderr and write nothing.
set -euo pipefail
cli="$OVLIX_CLI"
pki="$OVLIX_TEST_PKI"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
sample="$(dirname "$0")/../../samples/sample.pdf"

"$cli" help begin > "$work/help.txt" || fail "help begin"
grep -q '^usage: ovlix begin IN.pdf CERTS' "$work/help.txt" || fail "begin usage line"
grep -q '^  to_sign (text)$' "$work/help.txt" || fail "begin key list: $(cat "$work/help.txt")"
"$cli" help finish | grep -q '^usage: ovlix finish STATE SIGNATURE' || fail "finish usage line"
status=0; "$cli" begin "$sample" 2>/dev/null >/dev/null || status=$?
[ "$status" = 2 ] || fail "begin without its outputs ($status)"

cat "$pki/leaf.pem" "$pki/inter.pem" > "$work/certs.pem"
printf '{"reason":"Signed in two phases","rsa_pss":true}' > "$work/opts.json"
"$cli" begin "$sample" "$work/certs.pem" @"$work/opts.json" -o "$work/state.bin" --to-sign "$work/tbs.bin"
[ "$(stat -c %s "$work/tbs.bin")" = 32 ] || fail "the digest to sign is not SHA-256 sized"
openssl pkeyutl -sign -inkey "$pki/leaf.key" -in "$work/tbs.bin" -out "$work/value.bin" \
  -pkeyopt rsa_padding_mode:pss -pkeyopt rsa_pss_saltlen:digest -pkeyopt digest:sha256

# A value made with PKCS#1 v1.5 for a PSS state: refused, nothing written.
openssl pkeyutl -sign -inkey "$pki/leaf.key" -in "$work/tbs.bin" -out "$work/pkcs1.bin" -pkeyopt digest:sha256
if "$cli" finish "$work/state.bin" "$work/pkcs1.bin" -o "$work/wrong.pdf" 2>"$work/err.txt"; then
  fail "a PKCS#1 value accepted for PSS"
fi
grep -qx "ovlix: the signature value does not verify with the signer certificate's key (wrong key, algorithm or digest)" \
  "$work/err.txt" || fail "message: $(cat "$work/err.txt")"
[ ! -e "$work/wrong.pdf" ] || fail "output written on failure"

# A changed state is refused.
cp "$work/state.bin" "$work/changed.bin"
printf 'x' | dd of="$work/changed.bin" bs=1 seek=200 conv=notrunc 2>/dev/null
if "$cli" finish "$work/changed.bin" "$work/value.bin" -o "$work/wrong.pdf" 2>"$work/err.txt"; then
  fail "a changed state accepted"
fi
grep -qx "ovlix: the signing state is damaged or truncated (its checksum does not match)" "$work/err.txt" \
  || fail "message: $(cat "$work/err.txt")"

"$cli" finish "$work/state.bin" "$work/value.bin" -o "$work/signed.pdf"
pdfsig -nocert "$work/signed.pdf" > "$work/pdfsig.txt" || true
grep -q "Signature is Valid." "$work/pdfsig.txt" || fail "pdfsig: $(cat "$work/pdfsig.txt")"
grep -q "Total document signed" "$work/pdfsig.txt" || fail "pdfsig coverage: $(cat "$work/pdfsig.txt")"
"$cli" verify "$work/signed.pdf" --trust "$pki/root.pem" > "$work/verify.txt" \
  || fail "ovlix verify: $(cat "$work/verify.txt")"
cmp -n "$(stat -c %s "$sample")" "$sample" "$work/signed.pdf" || fail "the input's bytes changed"

# A large file stays on disk: begin writes the prepared PDF beside the state,
# which names it; finish writes the signed PDF from it, here in place.
"$cli" begin "$sample" "$work/certs.pem" @"$work/opts.json" -o "$work/file-state.bin" --to-sign "$work/file-tbs.bin" \
  --prepared "$work/prepared.pdf"
[ "$(stat -c %s "$work/file-state.bin")" -lt "$(stat -c %s "$work/state.bin")" ] || fail "the state holds the PDF"
openssl pkeyutl -sign -inkey "$pki/leaf.key" -in "$work/file-tbs.bin" -out "$work/file-value.bin" \
  -pkeyopt rsa_padding_mode:pss -pkeyopt rsa_pss_saltlen:digest -pkeyopt digest:sha256
status=0; "$cli" finish "$work/file-state.bin" "$work/file-value.bin" 2>"$work/err.txt" >/dev/null || status=$?
[ "$status" = 2 ] || fail "finish of a file state to standard output ($status)"
grep -q -- "--prepared: give -o OUT.pdf" "$work/err.txt" || fail "message: $(cat "$work/err.txt")"
"$cli" finish "$work/file-state.bin" "$work/file-value.bin" -o "$work/prepared.pdf"
pdfsig -nocert "$work/prepared.pdf" > "$work/pdfsig.txt" || true
grep -q "Signature is Valid." "$work/pdfsig.txt" || fail "pdfsig (file): $(cat "$work/pdfsig.txt")"
qpdf --check "$work/prepared.pdf" > /dev/null || fail "qpdf --check (file)"
echo "cli two-phase ok"
