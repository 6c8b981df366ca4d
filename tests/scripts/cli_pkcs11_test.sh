#!/usr/bin/env bash
# The ovlix command with a key on a PKCS#11 token (SoftHSM 2, a token of its
# own): sign, cms and sign-batch with --pkcs11, the PIN from a file or an
# environment variable, and the refusals of a PIN on the command line.
set -euo pipefail
cli="$OVLIX_CLI"
pki="$OVLIX_TEST_PKI"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
module=/usr/lib/softhsm/libsofthsm2.so
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
if [ ! -f "$module" ]; then
  echo "SoftHSM 2 is not installed ($module): skipped"
  exit 77
fi

bash "$source_dir/tests/scripts/make_softhsm_token.sh" "$pki" "$work/token"
export SOFTHSM2_CONF="$work/token/softhsm2.conf"
uri='pkcs11:token=Ovlix%20Token;object=signer'
token=(--pkcs11 "$uri" --pkcs11-module "$module")
pdf="$source_dir/samples/sample.pdf"

"$cli" help sign > "$work/help.txt"
grep -q -- '--pkcs11 URI' "$work/help.txt" || fail "help sign lacks --pkcs11"

# sign: the PIN from OVLIX_PKCS11_PIN.
OVLIX_PKCS11_PIN=1234 "$cli" sign "$pdf" "${token[@]}" '{"reason":"Token"}' -o "$work/signed.pdf" \
  || fail "sign with --pkcs11"
pdfsig -nocert "$work/signed.pdf" | grep -q "Signature is Valid." || fail "pdfsig: $(pdfsig -nocert "$work/signed.pdf")"

# cms: the PIN from a file, PSS, checked by openssl.
echo 1234 > "$work/pin.txt"
printf 'token content' > "$work/data.bin"
"$cli" cms "$work/data.bin" "${token[@]}" --pkcs11-pin @"$work/pin.txt" '{"rsa_pss":true}' -o "$work/sig.der" \
  || fail "cms with --pkcs11"
openssl cms -verify -binary -inform DER -in "$work/sig.der" -content "$work/data.bin" \
  -CAfile "$pki/root.pem" -purpose any -out /dev/null 2>"$work/verify.txt" \
  || fail "openssl rejected the token's CMS: $(cat "$work/verify.txt")"

# sign-batch: the PIN from a named variable, the EC key.
mkdir "$work/in"
for name in a b c; do cp "$pdf" "$work/in/$name.pdf"; done
TOKEN_PIN=1234 "$cli" sign-batch --pkcs11 'pkcs11:token=Ovlix%20Token;object=ec-signer' --pkcs11-module "$module" \
  --pkcs11-pin env:TOKEN_PIN '{}' -O "$work/out" --jobs 2 "$work/in"/*.pdf || fail "sign-batch with --pkcs11"
for name in a b c; do
  pdfsig -nocert "$work/out/$name.pdf" | grep -q "Signature is Valid." || fail "batch output $name"
done

# Refusals: a PIN on the command line (exit 2), a wrong PIN (exit 1).
status=0
"$cli" sign "$pdf" --pkcs11 "$uri?pin-value=1234" --pkcs11-module "$module" -o "$work/x.pdf" \
  2>"$work/err.txt" || status=$?
[ "$status" = 2 ] && grep -q 'a URI holding pin-value is refused' "$work/err.txt" || fail "pin-value ($status)"
status=0
"$cli" cms "$work/data.bin" "${token[@]}" --pkcs11-pin 1234 -o "$work/x.der" 2>"$work/err.txt" || status=$?
[ "$status" = 2 ] && grep -q 'never the PIN itself' "$work/err.txt" || fail "--pkcs11-pin value ($status)"
status=0
echo 9999 > "$work/wrong.txt"
"$cli" sign-batch "${token[@]}" --pkcs11-pin @"$work/wrong.txt" '{}' -O "$work/out2" "$work/in/a.pdf" \
  2>"$work/err.txt" || status=$?
[ "$status" = 1 ] && grep -q '^ovlix: pkcs11 login: wrong PIN for token "Ovlix Token"' "$work/err.txt" \
  || fail "wrong PIN ($status): $(cat "$work/err.txt")"
grep -q 9999 "$work/err.txt" && fail "the PIN appears in the message"
[ ! -e "$work/out2/a.pdf" ] || fail "output written after a wrong PIN"
echo "cli pkcs11 ok"
