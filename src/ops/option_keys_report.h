// The key table as JSON, for the CLI's help and warnings, the docs and the
// Node type file.
#pragma once

#include <string>

namespace ovlix {

// {"operations": ["sign_pfx", ...], "keys": [{"name", "kind", "read_by":
// [operation, ...], "default", "meaning", "example"}, ...]}, keys in table
// order.
std::string option_keys_json();

}  // namespace ovlix
