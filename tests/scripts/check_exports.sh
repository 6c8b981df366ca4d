#!/usr/bin/env bash
# The shared library must export the ovlix_* functions and the Node-API entry
# point, and nothing else.
set -euo pipefail
library="$1"
expected="napi_register_module_v1 ovlix_add_doctimestamp ovlix_begin_signature ovlix_begin_signature_file ovlix_cms_pfx ovlix_decrypt ovlix_document_info ovlix_embed ovlix_finish_signature ovlix_finish_signature_file ovlix_free ovlix_option_keys ovlix_prepare ovlix_prepare_fields ovlix_set_brand ovlix_set_fast_signing ovlix_set_metadata ovlix_sign_field ovlix_sign_pfx ovlix_sign_pfx_file ovlix_signer_close ovlix_signer_cms ovlix_signer_open ovlix_signer_open_pkcs11 ovlix_signer_sign_pdf ovlix_signing_state_info ovlix_verify ovlix_version"

exported="$(nm -D --defined-only "$library" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sed 's/@.*//' | sort | tr '\n' ' ' | sed 's/ $//')"
if [ "$exported" != "$expected" ]; then
  echo "exported symbols differ"
  echo "expected: $expected"
  echo "actual:   $exported"
  exit 1
fi
echo "exports ok: $exported"
