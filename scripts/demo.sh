#!/usr/bin/env bash
# The main job: install what is missing, build, make a demo credential, sign
# the bundled sample PDF with a visible signature and show what independent
# validators say of it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh normal >/dev/null

demo="build/demo"
mkdir -p "$demo"
# A throw-away PKI (root, intermediate, signer) made with openssl; the signer
# is a PKCS#12 file with the password "test-pass".
bash tests/pki/make_test_pki.sh "$demo/pki" >/dev/null
cat > "$demo/options.json" <<'JSON'
{
  "password": "test-pass",
  "rect": [320, 40, 580, 150],
  "cn": "Ovlix Test Signer",
  "org": "Ovlix Tests",
  "reason": "Demonstration",
  "location": "Here",
  "bg_color": "#f4f8ff",
  "border": true
}
JSON

build/ovlix sign samples/sample.pdf "$demo/pki/leaf-modern.p12" @"$demo/options.json" \
  -o "$demo/sample-signed.pdf"

echo "signed PDF: $demo/sample-signed.pdf"
echo
echo "pdfsig (poppler) says:"
pdfsig -nocert "$demo/sample-signed.pdf" | sed 's/^/  /'
echo
echo "qpdf --check says:"
qpdf --check "$demo/sample-signed.pdf" | sed 's/^/  /'
