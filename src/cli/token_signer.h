// --pkcs11 URI, --pkcs11-module PATH and --pkcs11-pin @FILE|env:NAME on the
// commands that sign (sign, cms, sign-batch): the key stays on the token and
// the command signs through a signer handle. The PIN never comes from the
// command line itself (other users of the machine can read it there).
#pragma once

#include <optional>
#include <string>

#include "commands.h"
#include "ovlix.h"

namespace ovlix_cli {

struct TokenFlags {
  bool given = false;  // --pkcs11 was there
  std::string uri;
  std::string module;
  std::string pin_argument;  // "@FILE", "env:NAME" or empty (OVLIX_PKCS11_PIN)
  std::string problem;       // a usage problem, empty when none
};

// Takes the flags out of `args`.
TokenFlags take_token_flags(Args& args);

// Opens the token's signer, or prints why not and gives nothing.
std::optional<ovlix_signer> open_token_signer(const TokenFlags& flags);

}  // namespace ovlix_cli
