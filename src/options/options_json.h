// Reading the text of an options document (signing options, metadata).
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace ovlix {

// Parses an options text into a JSON value.
//
// Empty text, or text made only of Unicode white space, gives an empty
// object. Any other text must be exactly one strict JSON value (no comments,
// no byte order mark) with only space, tab, CR and LF around it. The value is
// returned whatever its type; callers treat a non-object as "no keys".
//
// Fails with "options JSON: {}", the description ending in
// "at line L column C" (line from 1, column as the JSON reader counts it).
// Text after the value gives "trailing characters at line L column C".
// Descriptions never echo the input, so they are always valid UTF-8.
Result<nlohmann::json> parse_options_json(std::string_view text);

}  // namespace ovlix
