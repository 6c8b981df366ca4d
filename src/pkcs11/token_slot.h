// Finding the one token a pkcs11: URI names, and logging in to it.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "pkcs11/pkcs11_api.h"
#include "pkcs11/pkcs11_module.h"
#include "pkcs11/pkcs11_uri.h"

namespace ovlix::pkcs11 {

struct FoundToken {
  CK_SLOT_ID slot = 0;
  std::string label;  // trimmed of the padding
};

// The slot of the only present token matching the URI's token, slot and
// library attributes. Messages: "pkcs11 token not found: ... tokens present:
// "A" (serial "1"), ...", "pkcs11 token: N tokens match ...".
Result<FoundToken> find_token(const Module& module, const Pkcs11Uri& uri);

// Logs the user in on `session` (once per application and token: every
// later session shares it). With no PIN, only a token with a protected
// authentication path (a PIN pad) or one that needs no login goes on.
// Never retries. Messages: "pkcs11 login: wrong PIN for token "T"" (with the
// token's low-count or final-try flag when set), "... the PIN of token "T"
// is locked", "... no PIN given ...".
Result<void> log_in(const Module& module, const FoundToken& token, CK_SESSION_HANDLE session,
                    std::string_view pin);

// A fixed-length, space-padded PKCS#11 text field without its padding.
std::string padded_text(const unsigned char* text, size_t size);

}  // namespace ovlix::pkcs11
