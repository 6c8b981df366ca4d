// The options of ovlix_signer_open_pkcs11, read once into a typed record.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace ovlix {

struct Pkcs11Options {
  std::string module;        // "pkcs11_module"
  std::string uri;           // "pkcs11_uri"
  std::string pin;           // "pin"; wiped with the record
  std::string certificates;  // "certificates" (PEM)

  Pkcs11Options() = default;
  Pkcs11Options(const Pkcs11Options&) = delete;
  Pkcs11Options& operator=(const Pkcs11Options&) = delete;
  ~Pkcs11Options();
};

// Messages: "options JSON: ...", "pkcs11_uri is required". The PIN is wiped
// from the parsed document before it is released.
Result<void> read_pkcs11_options(std::string_view options_text, Pkcs11Options& into);

}  // namespace ovlix
