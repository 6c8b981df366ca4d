// PDFDocEncoding (ISO 32000-1, Annex D): the single-byte encoding of PDF
// text strings and of the passwords of the standard security handler up to
// revision 4.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ovlix::pdf {

// The byte that stands for the character, if the encoding has one.
std::optional<uint8_t> pdf_doc_byte(char32_t code_point);

// UTF-8 text in PDFDocEncoding. Fails at the first character without a
// byte: "'{}' has no PDFDocEncoding form" (a control character, the no-break
// space or the soft hyphen is shown as U+XXXX instead), or "not UTF-8".
Result<std::string> to_pdf_doc_encoding(std::string_view utf8);

}  // namespace ovlix::pdf
