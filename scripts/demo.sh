#!/usr/bin/env bash
# The main job: install what is missing, build, make a demo credential, sign
# the bundled sample and show what an independent validator says of it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh normal

demo="build/demo"
mkdir -p "$demo"
# A throw-away test PKI (root, intermediate, signer) made with openssl.
bash tests/pki/make_test_pki.sh "$demo/pki" >/dev/null
printf '{"password":"test-pass","pades":true,"hash_algo":"sha256"}' > "$demo/options.json"

# Detached CAdES signature over the whole sample PDF, made through the C API
# by the ovlix command.
build/ovlix cms samples/sample.pdf "$demo/pki/leaf-modern.p12" @"$demo/options.json" \
  -o "$demo/sample.pdf.p7s"

echo "signed:    samples/sample.pdf"
echo "signature: $demo/sample.pdf.p7s ($(stat -c %s "$demo/sample.pdf.p7s") bytes, DER CMS)"
echo "openssl cms -verify says:"
openssl cms -verify -binary -inform DER -in "$demo/sample.pdf.p7s" -content samples/sample.pdf \
  -CAfile "$demo/pki/root.pem" -purpose any -out /dev/null 2>&1 | sed 's/^/  /'
openssl cms -cmsout -print -inform DER -in "$demo/sample.pdf.p7s" \
  | grep -E "object: (contentType|messageDigest|id-smime-aa-signingCertificateV2)|subject:" \
  | sed 's/^ */  /' | head -6
