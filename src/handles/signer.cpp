/*
 * Opens a credential into a shared, constant Signer and signs with it. open() reads the options
 * first, because the password in them is needed to load the credential, then decodes the private
 * key once; sign_pdf() and cms() pass the stored credential on.
 */
#include "handles/signer.h"

#include "crypto/signing_key.h"
#include "crypto/openssl_support.h"
#include "ops/cms.h"
#include "ops/sign.h"
#include "options/signer_options.h"

namespace ovlix {

Result<std::shared_ptr<const Signer>> Signer::open(ByteView credentials, std::string_view options_text) {
  SignerOptions options;
  OVLIX_TRY(read_signer_options(options_text, options));
  OVLIX_TRY_ASSIGN(Credentials loaded, load_credentials(credentials, options.password));
  crypto::CryptoScope scope;
  auto key = crypto::private_key_from_pkcs8(loaded.private_key.view());
  if (!key.ok()) return with_prefix("key", key.message());
  // release() gives up the previous ownership, so EVP_PKEY_free is named here as the deleter that
  // runs when the last copy goes.
  loaded.signing_key = std::shared_ptr<EVP_PKEY>(std::move(key).value().release(), EVP_PKEY_free);
  return std::shared_ptr<const Signer>(std::make_shared<Signer>(std::move(loaded)));
}

Result<SplitFile> Signer::sign_pdf(ByteView pdf, std::string_view options_text) const {
  return sign_with_loaded(pdf, credentials_, options_text);
}

Result<Bytes> Signer::cms(ByteView data, std::string_view options_text) const {
  return cms_with_loaded(data, credentials_, options_text);
}

}  // namespace ovlix
