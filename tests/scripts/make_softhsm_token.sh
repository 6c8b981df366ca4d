#!/usr/bin/env bash
# Makes a SoftHSM 2 token for the PKCS#11 tests in its own folder:
#   make_softhsm_token.sh PKI_DIR DIR
# writes DIR/softhsm2.conf (point SOFTHSM2_CONF at it) and a token labelled
# "Ovlix Token" (user PIN 1234, SO PIN 5678) holding the test PKI's keys:
#   "signer"    id 01  leaf.key (RSA 2048), certificate leaf.pem
#   "inter"     id 02  certificate inter.pem (no key)
#   "root"      id 03  certificate root.pem (no key)
#   "ec-signer" id 10  ec.key (P-256), certificate ec.pem
#   "bare"      id 20  an RSA key without a certificate
#   "ed-signer" id 40  a fresh Ed25519 key, its self-signed certificate in
#                      DIR/ed.pem
# softhsm2-util imports the PKCS#8 keys; pkcs11-tool writes the certificates.
set -euo pipefail
pki=$1
dir=$2
module=${SOFTHSM2_MODULE:-/usr/lib/softhsm/libsofthsm2.so}
mkdir -p "$dir/tokens"
cat >"$dir/softhsm2.conf" <<CONF
directories.tokendir = $dir/tokens
objectstore.backend = file
log.level = ERROR
CONF
export SOFTHSM2_CONF=$dir/softhsm2.conf

quiet() {
  if ! "$@" >"$dir/log" 2>&1; then
    echo "failed: $*" >&2
    cat "$dir/log" >&2
    exit 1
  fi
}

quiet softhsm2-util --init-token --free --label "Ovlix Token" --pin 1234 --so-pin 5678
import_key() {
  quiet softhsm2-util --import "$1" --token "Ovlix Token" --label "$2" --id "$3" --pin 1234
}
write_certificate() {
  quiet openssl x509 -in "$1" -outform DER -out "$dir/cert.der"
  quiet pkcs11-tool --module "$module" --token-label "Ovlix Token" --login --pin 1234 \
    --write-object "$dir/cert.der" --type cert --label "$2" --id "$3"
}
import_key "$pki/leaf.key" signer 01
write_certificate "$pki/leaf.pem" signer 01
write_certificate "$pki/inter.pem" inter 02
write_certificate "$pki/root.pem" root 03
import_key "$pki/ec.key" ec-signer 10
write_certificate "$pki/ec.pem" ec-signer 10
import_key "$pki/inter.key" bare 20
quiet openssl genpkey -algorithm ED25519 -out "$dir/ed.key"
quiet openssl req -x509 -key "$dir/ed.key" -subj "/CN=Ovlix Ed25519 Signer/O=Ovlix Tests" -days 30 \
  -addext "keyUsage=critical,digitalSignature,nonRepudiation" -addext "basicConstraints=critical,CA:FALSE" \
  -out "$dir/ed.pem"
import_key "$dir/ed.key" ed-signer 40
write_certificate "$dir/ed.pem" ed-signer 40
rm -f "$dir/ed.key"
rm -f "$dir/cert.der" "$dir/log"
