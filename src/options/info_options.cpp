/*
 * Parses the options text, passes a parse error on, and keeps an empty password distinct from a
 * missing one.
 */
#include "options/info_options.h"

#include "options/json_values.h"
#include "options/options_json.h"

namespace ovlix {

Result<InfoOptions> read_info_options(std::string_view json) {
  OVLIX_TRY_ASSIGN(const nlohmann::json doc, parse_options_json(json));
  InfoOptions options;
  options.password = read_string(doc, keys::password);
  return options;
}

}  // namespace ovlix
