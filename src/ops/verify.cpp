/*
 * Reads the options, verifies the document and serialises the report; the first step that fails
 * ends the call with its error.
 */
#include "ops/verify.h"

#include "verify/verify_document.h"
#include "options/verify_options.h"

namespace ovlix {

Result<std::string> verify_pdf(ByteView pdf, std::string_view options_json) {
  OVLIX_TRY_ASSIGN(const VerifyOptions options, read_verify_options(options_json));
  OVLIX_TRY_ASSIGN(const nlohmann::json report, verify::verify_document(pdf, options));
  // With `replace`, invalid UTF-8 in a string becomes U+FFFD; the default handler would throw.
  return report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace ovlix
