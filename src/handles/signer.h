// A signer: a credential loaded once (its key derivations done, its key
// decoded) that signs any number of documents, from any number of threads
// at once. Everything it holds is read-only after opening.
#pragma once

#include <memory>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"
#include "cms/credentials.h"
#include "pdf/split_file.h"

namespace ovlix {

class Signer {
 public:
  // Loads a PKCS#12 file or PEM text. Options (JSON): "password" (the
  // PKCS#12 password). Messages: "options JSON: ...", those of credential
  // loading, "key: ...".
  static Result<std::shared_ptr<const Signer>> open(ByteView credentials, std::string_view options_text);

  // Opens a signer whose key stays on a PKCS#11 token. Options (JSON):
  // "pkcs11_module", "pkcs11_uri", "pin", "certificates". Messages: those of
  // read_pkcs11_options, open_token_key and "certificates: ...".
  static Result<std::shared_ptr<const Signer>> open_pkcs11(std::string_view options_text);

  // As sign_pfx and cms_pfx with the credential this signer was opened
  // with; the options' "password" is not read.
  Result<SplitFile> sign_pdf(ByteView pdf, std::string_view options_text) const;
  Result<Bytes> cms(ByteView data, std::string_view options_text) const;

  explicit Signer(Credentials credentials) : credentials_(std::move(credentials)) {}

 private:
  // Released with the signer: the key bytes are wiped (SecretBytes) and the
  // decoded key's numbers cleared (OpenSSL frees them with BN_clear_free).
  Credentials credentials_;
};

}  // namespace ovlix
