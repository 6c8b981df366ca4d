// ovlix_decrypt, and the one-shot signing of an unsigned protected input:
// turning a password-protected PDF into an unprotected one.
#pragma once

#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

namespace ovlix {

// Opens the PDF with the password (or, failing that, without one), drops its
// encryption and writes it back in full; the second /ID element is derived
// from the written content. Messages: "could not open the PDF (wrong
// password?)" when the password is refused, "load PDF: {}" when the PDF
// cannot be read for another reason, kPublicKeyEncrypted
// (pdf/qpdf_session.h), "save: {}".
Result<Bytes> decrypt_pdf(ByteView pdf, std::string_view password);

}  // namespace ovlix
