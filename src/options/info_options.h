// The options of reading a document's description (ovlix_document_info).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ovlix {

struct InfoOptions {
  std::optional<std::string> password;  // "password": opens an encrypted document
};

// Reads the JSON options ("" is no options). Message: "options JSON: {}".
Result<InfoOptions> read_info_options(std::string_view json);

}  // namespace ovlix
