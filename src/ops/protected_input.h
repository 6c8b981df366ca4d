// Opening a password-protected input for signing. A document that is not
// encrypted is signed as it is. An encrypted one without signatures is
// decrypted whole first (decrypt_pdf). An encrypted one that holds
// signatures stays encrypted: a rewrite would break them, so the new
// signature goes into an incremental update encrypted with the document's
// own handler, and every later stage loads it with the password.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

namespace ovlix {

struct ProtectedInput {
  std::optional<Bytes> decrypted;        // the input, decrypted and rewritten whole
  std::optional<std::string> password;   // the input stays encrypted: open it with this
};

// Messages: those of decrypt_pdf, and "the PDF is signed and encrypted, and
// its encryption cannot be kept: {} (decrypting it would break its
// signatures)".
Result<ProtectedInput> open_protected_input(ByteView pdf, std::string_view password);

}  // namespace ovlix
