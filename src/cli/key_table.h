// The library's table of option keys (ovlix_option_keys), as the CLI uses it:
// the keys a command reads for its help, the kinds of the keys its flags set,
// and hints for misspelt keys. The CLI names no key the table lacks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ovlix_cli {

struct OptionKeyInfo {
  std::string name;
  std::string kind;
  std::vector<std::string> read_by;  // operation names: "sign_pfx", ...
  std::string default_value;
  std::string meaning;
  std::string example;

  bool read_by_operation(std::string_view operation) const;
};

// The whole table, fetched from the library once.
const std::vector<OptionKeyInfo>& option_keys();

// The table's entry for `name`, or nullptr.
const OptionKeyInfo* find_option_key(std::string_view name);

// `name` as a key the CLI sets from a flag: it must be in the table with
// `kind` ("text", "flag", "text list"...). Anything else is this program's
// fault: the message is printed and the process exits (internal error).
std::string flag_key(std::string_view name, std::string_view kind);

// The known key nearest to `name` by edit distance, or "" when none is close.
std::string nearest_option_key(std::string_view name, std::string_view operation);

}  // namespace ovlix_cli
