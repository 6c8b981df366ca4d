/*
 * Fills a Pkcs11Options record from JSON text, overwriting the PIN in the local string and in the
 * parsed document and leaving the record's own copy to the destructor.
 */
#include "options/pkcs11_options.h"

#include <openssl/crypto.h>

#include "options/json_values.h"
#include "options/options_json.h"

namespace ovlix {

Pkcs11Options::~Pkcs11Options() { OPENSSL_cleanse(pin.data(), pin.size()); }

Result<void> read_pkcs11_options(std::string_view options_text, Pkcs11Options& into) {
  OVLIX_TRY_ASSIGN(nlohmann::json doc, parse_options_json(options_text));
  into.module = read_text(doc, keys::pkcs11_module).value_or("");
  into.uri = read_text(doc, keys::pkcs11_uri).value_or("");
  std::optional<std::string> pin = read_text(doc, keys::pin);
  if (pin) {
    into.pin = *pin;
    OPENSSL_cleanse(pin->data(), pin->size());
    // A PIN was read, so the key exists and operator[] inserts nothing; get_ref reaches the
    // document's own string, where wiping a copy would leave the original.
    std::string& kept = doc[std::string(keys::pin.name)].get_ref<std::string&>();
    OPENSSL_cleanse(kept.data(), kept.size());
  }
  into.certificates = read_text(doc, keys::certificates).value_or("");
  if (into.uri.empty()) return make_error("pkcs11_uri is required (a pkcs11: URI naming the token and key)");
  return {};
}

}  // namespace ovlix
