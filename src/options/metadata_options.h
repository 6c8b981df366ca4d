// Reading the document-information document of ovlix_set_metadata.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ovlix {

// One entry of the information dictionary to write.
struct InfoValue {
  const char* entry;  // without the "/": "Title", "Author", ...
  std::string text;   // UTF-8
};

// Keys "title", "author", "subject", "keywords", "application" (/Creator),
// "created" (/CreationDate) and "modified" (/ModDate), in that order; other
// keys and values that are not text are passed over. Message:
// "options JSON: {}".
Result<std::vector<InfoValue>> read_metadata_options(std::string_view text);

}  // namespace ovlix
