/*
 * Turns JSON text into a VerifyOptions, stopping at the first failure: JSON that does not parse,
 * then a time that is not a date.
 */
#include "options/verify_options.h"

#include <nlohmann/json.hpp>

#include "options/json_values.h"
#include "options/options_json.h"
#include "pdf/pdf_date.h"

namespace ovlix {

Result<VerifyOptions> read_verify_options(std::string_view json) {
  VerifyOptions options;
  OVLIX_TRY_ASSIGN(const nlohmann::json doc, parse_options_json(json));
  // The same key is read as a list and as a single text; a single text goes after the list's
  // entries.
  options.trust_pems = read_text_list(doc, keys::trust);
  if (const auto trust = read_text(doc, keys::trust)) options.trust_pems.push_back(*trust);
  options.online = read_flag(doc, keys::online).value_or(false);
  options.password = read_text(doc, keys::password).value_or("");
  if (const auto time = read_text(doc, keys::time)) {
    options.time = pdf::parse_moment(*time);
    if (!options.time) return make_error("time: not a date: " + *time);
  }
  return options;
}

}  // namespace ovlix
