/*
 * Parses the options text a user gives, warns about keys the operation does not read, and lets
 * command flags add keys before the library call. read() keeps both the raw text and its parsed
 * form; set() changes only the parsed form and marks it changed. text() then picks between the
 * two, so a document no flag touched goes out exactly as it came.
 */
#include "options_document.h"

#include <iostream>

#include "files.h"
#include "key_table.h"

namespace ovlix_cli {
namespace {

void warn_about_keys(const nlohmann::json& doc, std::string_view operation, std::string_view command) {
  for (const auto& [name, value] : doc.items()) {
    const OptionKeyInfo* known = find_option_key(name);
    // A key can be in the table and still not be read by this operation; the two cases get
    // different warnings, and only unknown keys get a spelling hint.
    if (known != nullptr && known->read_by_operation(operation)) continue;
    std::cerr << "ovlix: warning: option \"" << name << "\" ";
    if (known != nullptr) {
      std::cerr << "is not read by " << command << "; it is ignored\n";
      continue;
    }
    std::cerr << "is unknown and ignored";
    const std::string hint = nearest_option_key(name, operation);
    if (!hint.empty()) std::cerr << " (did you mean " << hint << "?)";
    std::cerr << "\n";
  }
}

// The table's kind of a flag's value.
std::string_view kind_of(const nlohmann::json& value) {
  if (value.is_boolean()) return "flag";
  if (value.is_array()) return "text list";
  // Whatever is neither boolean nor array counts as "text", so set() accepts it only for keys of
  // that kind.
  return "text";
}

}  // namespace

std::optional<OptionsDocument> OptionsDocument::read(const std::string& argument, std::string_view operation,
                                                     std::string_view command) {
  auto text = options_argument(argument);
  if (!text) return std::nullopt;
  OptionsDocument document;
  document.given_ = std::move(*text);
  // Empty text is not parsed: it would be discarded as invalid JSON, while the default empty
  // object lets flags add keys.
  if (!document.given_.empty()) document.doc_ = nlohmann::json::parse(document.given_, nullptr, false);
  if (!document.doc_.is_object()) {
    document.doc_ = nullptr;
    return document;
  }
  if (!operation.empty()) warn_about_keys(document.doc_, operation, command);
  return document;
}

void OptionsDocument::set(std::string_view key, nlohmann::json value) {
  // The table check comes first, so a wrong key or kind ends the program even when the given text
  // is not an object.
  const std::string name = flag_key(key, kind_of(value));
  if (!doc_.is_object()) return;
  doc_[name] = std::move(value);
  changed_ = true;
}

bool OptionsDocument::holds(std::string_view key) const {
  return doc_.is_object() && doc_.contains(std::string(key));
}

std::optional<bool> OptionsDocument::flag(std::string_view key) const {
  if (!holds(key)) return std::nullopt;
  const nlohmann::json& value = doc_.at(std::string(key));
  // A key with a non-boolean value gives the same answer as a missing key.
  if (!value.is_boolean()) return std::nullopt;
  return value.get<bool>();
}

// A flag's text that is not UTF-8 (a password read from a file) is sent
// with replacement characters rather than aborting the command.
std::string OptionsDocument::text() const {
  return changed_ ? doc_.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : given_;
}

}  // namespace ovlix_cli
