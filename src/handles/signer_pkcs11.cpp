// Signers whose key stays on a PKCS#11 token.
#include "handles/signer.h"
#include "options/pkcs11_options.h"
#include "pkcs11/token_key.h"

namespace ovlix {

// Reads the options, opens the key on the token and moves what comes back into a Credentials.
// device_key is the only key member set here; private_key and signing_key, which open() works
// with, are left as constructed.
Result<std::shared_ptr<const Signer>> Signer::open_pkcs11(std::string_view options_text) {
  Pkcs11Options options;
  OVLIX_TRY(read_pkcs11_options(options_text, options));
  pkcs11::TokenRequest request;
  request.module_path = options.module;
  request.uri = options.uri;
  request.pin = options.pin;
  // Without certificates in the options, the request's field keeps its default.
  if (!options.certificates.empty()) {
    auto certificates = read_certificates(options.certificates);
    if (!certificates.ok()) return with_prefix("certificates", certificates.message());
    request.certificates = std::move(certificates).value();
  }
  OVLIX_TRY_ASSIGN(pkcs11::TokenCredentials token, pkcs11::open_token_key(request));
  Credentials credentials;
  credentials.certificate = std::move(token.certificate);
  credentials.chain = std::move(token.chain);
  credentials.device_key = std::move(token.key);
  return std::shared_ptr<const Signer>(std::make_shared<Signer>(std::move(credentials)));
}

}  // namespace ovlix
