// ovlix_decrypt, and the one-shot signing of an unsigned protected input:
// turning a password-protected PDF into an unprotected one.
#pragma once

#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

namespace ovlix {

// Opens the PDF with the password (or, failing that, without one), drops its
// encryption and writes it back in full. Messages:
// "could not open the PDF (wrong password?)", "save: {}".
Result<Bytes> decrypt_pdf(ByteView pdf, std::string_view password);

}  // namespace ovlix
