/*
 * Picks the known document-information keys out of the options text and pairs each with the PDF
 * entry it is meant for. A fixed table drives the loop, so the table's order and not the
 * document's decides the order of the result.
 */
#include "options/metadata_options.h"

#include <array>

#include "options/json_values.h"
#include "options/options_json.h"

namespace ovlix {
namespace {

struct InfoKey {
  const OptionKey* option;
  const char* entry;
};
// A further entry needs a row here and a larger array size.
constexpr std::array<InfoKey, 7> kInfoKeys = {{{&keys::title, "Title"},
                                               {&keys::author, "Author"},
                                               {&keys::subject, "Subject"},
                                               {&keys::keywords, "Keywords"},
                                               {&keys::application, "Creator"},
                                               {&keys::created, "CreationDate"},
                                               {&keys::modified, "ModDate"}}};

}  // namespace

Result<std::vector<InfoValue>> read_metadata_options(std::string_view text) {
  OVLIX_TRY_ASSIGN(const nlohmann::json doc, parse_options_json(text));
  std::vector<InfoValue> values;
  for (const InfoKey& key : kInfoKeys) {
    // An empty string reads as absent, so it yields no value to write.
    if (auto value = read_text(doc, *key.option)) values.push_back({key.entry, std::move(*value)});
  }
  return values;
}

}  // namespace ovlix
