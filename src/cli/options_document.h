// The options document a command hands to the library. Its argument (JSON
// text, or @FILE) is read once; keys the command's operation does not read
// get a warning; flags set their keys into it through the library's key
// table; the text is written out once for the call.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ovlix_cli {

class OptionsDocument {
 public:
  // Reads `argument` (empty, JSON text, or @FILE). Nothing when the file
  // cannot be read (the reason is printed). With an operation, warns on
  // standard error about each key it does not read.
  static std::optional<OptionsDocument> read(const std::string& argument, std::string_view operation = {},
                                             std::string_view command = {});

  // An empty document (for commands whose options come from flags only).
  OptionsDocument() : doc_(nlohmann::json::object()) {}

  // Sets `key` from a flag. The key must be in the library's table, with a
  // kind that `value` has; anything else is this program's fault and
  // aborts with a message. Ignored when the given text is not a JSON
  // object: the library reports that text as it is.
  void set(std::string_view key, nlohmann::json value);

  // Whether the given text is a JSON object, which flags can add to.
  bool is_object() const { return doc_.is_object(); }
  bool holds(std::string_view key) const;
  // The boolean the document gives `key`, if it gives one.
  std::optional<bool> flag(std::string_view key) const;

  // The text for the library: as given until a flag sets a key.
  std::string text() const;

 private:
  std::string given_;
  nlohmann::json doc_;  // discarded when the given text is not an object
  bool changed_ = false;
};

}  // namespace ovlix_cli
