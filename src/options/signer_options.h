// The options of ovlix_signer_open (PKCS#12 or PEM credentials), read once
// into a typed record.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace ovlix {

struct SignerOptions {
  std::string password;  // "password"; wiped with the record

  SignerOptions() = default;
  SignerOptions(const SignerOptions&) = delete;
  SignerOptions& operator=(const SignerOptions&) = delete;
  ~SignerOptions();
};

// Message: "options JSON: ...". The password is wiped from the parsed
// document before it is released.
Result<void> read_signer_options(std::string_view options_text, SignerOptions& into);

}  // namespace ovlix
