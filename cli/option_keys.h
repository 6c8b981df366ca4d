// The library's table of option keys (ovlix_option_keys), as the CLI uses it:
// the keys a command reads for its help, and warnings about keys it does not.
#pragma once

#include <iosfwd>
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

// Writes a warning to `err` for each top-level key of `options_text` that
// `operation` does not read: keys no operation reads get the nearest known
// key as a hint. Text that is not a JSON object is left to the library.
void warn_about_option_keys(std::ostream& err, std::string_view options_text,
                            std::string_view operation, std::string_view command);

// The known key nearest to `name` by edit distance, or "" when none is close.
std::string nearest_option_key(std::string_view name, std::string_view operation);

}  // namespace ovlix_cli
