#include "handles/signer.h"

#include <openssl/crypto.h>

#include "crypto/signing_key.h"
#include "crypto/openssl_support.h"
#include "ops/cms.h"
#include "ops/sign.h"
#include "options/json_values.h"
#include "options/options_json.h"

namespace ovlix {
namespace {

// Overwrites the password wherever the options document keeps it, so that
// no copy outlives the opening.
void wipe_password(nlohmann::json& doc) {
  if (!doc.is_object()) return;
  const auto it = doc.find("password");
  if (it == doc.end() || !it->is_string()) return;
  std::string& text = it->get_ref<std::string&>();
  OPENSSL_cleanse(text.data(), text.size());
}

struct Cleansed {
  std::string& text;
  ~Cleansed() { OPENSSL_cleanse(text.data(), text.size()); }
};

}  // namespace

Result<std::shared_ptr<const Signer>> Signer::open(ByteView credentials, std::string_view options_text) {
  OVLIX_TRY_ASSIGN(nlohmann::json doc, parse_options_json(options_text));
  std::string password = read_text(doc, keys::password).value_or("");
  wipe_password(doc);
  const Cleansed password_wipe{password};

  OVLIX_TRY_ASSIGN(Credentials loaded, load_credentials(credentials, password));
  crypto::CryptoScope scope;
  auto key = crypto::private_key_from_pkcs8(loaded.private_key.view());
  if (!key.ok()) return with_prefix("key", key.message());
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
