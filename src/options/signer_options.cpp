/*
 * Copies the password from the JSON options into the caller's record and overwrites the two copies
 * made on the way, leaving the record's own to its destructor.
 */
#include "options/signer_options.h"

#include <openssl/crypto.h>

#include "options/json_values.h"
#include "options/options_json.h"

namespace ovlix {

SignerOptions::~SignerOptions() { OPENSSL_cleanse(password.data(), password.size()); }

Result<void> read_signer_options(std::string_view options_text, SignerOptions& into) {
  OVLIX_TRY_ASSIGN(nlohmann::json doc, parse_options_json(options_text));
  std::optional<std::string> password = read_text(doc, keys::password);
  if (!password) return {};
  into.password = *password;
  OPENSSL_cleanse(password->data(), password->size());
  // A reference, not a copy, so that the wipe reaches the document's own buffer.
  std::string& kept = doc[std::string(keys::password.name)].get_ref<std::string&>();
  OPENSSL_cleanse(kept.data(), kept.size());
  return {};
}

}  // namespace ovlix
