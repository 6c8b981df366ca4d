// ovlix_document_info: what a signer needs to know about a PDF first, as a
// JSON report (docs/document-info.md).
#pragma once

#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

namespace ovlix {

// Options: "password" opens an encrypted file (as given, then in
// PDFDocEncoding; a file whose user password is empty opens without it).
// Output: the report as UTF-8 JSON text. Messages: "options JSON: {}",
// "load PDF: {}", "the PDF is password-protected: give its password as
// \"password\"", "could not open the PDF with the password given (wrong
// password?)", "read PDF: {}".
Result<std::string> document_info(ByteView pdf, std::string_view options_text);

}  // namespace ovlix
