#!/usr/bin/env bash
# libovlix.so must leave no OpenSSL, zlib or Node-API symbol for the process
# to supply: it carries its own OpenSSL and zlib, and looks the Node-API
# functions up at run time. Otherwise a host that exports its own copies (the
# node executable exports OpenSSL and zlib) would capture the library's calls,
# and a C program without Node.js could not load it.
set -euo pipefail
library="$1"

undefined="$(nm -D --undefined-only "$library" | awk '{print $2}' | sed 's/@.*//')"
pattern='^(EVP_|OSSL_|OPENSSL_|CRYPTO_|ERR_|X509|PKCS|PEM_|BIO_|RSA_|BN_|ASN1_|OBJ_|d2i_|i2d_|deflate|inflate|compress|uncompress|crc32|adler32|zlib|napi_|node_api_)'
from_host="$(grep -E "$pattern" <<<"$undefined" || true)"
# libz.so.1 may still be listed (libpng and libqpdf load it anyway); what
# counts is that no zlib reference of the library's own is left open.
needed="$(readelf -d "$library" | grep NEEDED | grep -E 'libcrypto|libssl|libnode' || true)"

if [ -n "$from_host" ] || [ -n "$needed" ]; then
  echo "libovlix.so depends on the process for:"
  echo "$from_host"
  echo "$needed"
  exit 1
fi
echo "no OpenSSL, zlib or Node-API symbol left to the host"
