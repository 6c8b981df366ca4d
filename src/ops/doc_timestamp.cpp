/*
 * Reads the options text and passes the PDF with the chosen authority, its fallback and the
 * container size to the archive timestamp stage; unreadable options return first.
 */
#include "ops/doc_timestamp.h"

#include "ltv/ltv_stages.h"
#include "options/options_json.h"
#include "options/sign_options.h"

namespace ovlix {

Result<Bytes> add_doctimestamp_with_options(ByteView pdf, std::string_view options_text) {
  OVLIX_TRY_ASSIGN(const SignOptions options, parse_sign_options(options_text, Operation::kDocTimestamp));
  return add_archive_timestamp(pdf, options.tsa_url, std::nullopt, options.contents_size, std::nullopt,
                               options.tsa_fallback);
}

}  // namespace ovlix
