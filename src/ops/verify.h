// ovlix_verify: the verification report of a PDF's signatures as JSON.
#pragma once

#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

namespace ovlix {

// Reads the options (read_verify_options) and verifies the document
// (verify_document); the messages are theirs. The report is UTF-8 JSON.
Result<std::string> verify_pdf(ByteView pdf, std::string_view options_json);

}  // namespace ovlix
