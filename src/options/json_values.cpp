/*
 * Looks keys up in a parsed options document and converts the values found, with an empty result
 * for whatever does not fit. The readers go through find_value, which also reports the key name to
 * the KeyReadLog active on the thread, if there is one. Logs nest through a per-thread pointer:
 * each remembers the one before it and puts it back when destroyed.
 */
#include "options/json_values.h"

#include <limits>

namespace ovlix {

using nlohmann::json;

std::string HttpCredentials::joined() const { return user + ":" + password; }

namespace {
thread_local KeyReadLog* active_log = nullptr;
}  // namespace

// Logs must end in reverse order on the thread that made them, or active_log would be left
// pointing at a destroyed one. While an inner log lives, the outer one notes nothing.
KeyReadLog::KeyReadLog() : outer_(active_log) { active_log = this; }
KeyReadLog::~KeyReadLog() { active_log = outer_; }

// The pointer leads into `doc`, so it is valid only while the document lives and is not changed.
const json* find_value(const json& doc, const OptionKey& key) {
  // Noted before the lookup, so a missing key or a document that is not an object still counts as
  // read.
  if (active_log != nullptr) active_log->note(key.name);
  if (!doc.is_object()) return nullptr;
  const auto it = doc.find(key.name);
  return it == doc.end() ? nullptr : &*it;
}

// Parsed documents hold non-negative integers as number_unsigned and negative
// ones as number_integer; documents built in code may hold either kind.
std::optional<uint64_t> as_count(const json& value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer()) {
    const auto number = value.get<int64_t>();
    if (number >= 0) return static_cast<uint64_t>(number);
  }
  return std::nullopt;
}

std::optional<int64_t> as_signed(const json& value) {
  // Tested first because is_number_integer is also true for unsigned values; get<int64_t> would
  // then turn 2^63 into a negative number.
  if (value.is_number_unsigned()) {
    const auto number = value.get<uint64_t>();
    if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  return std::nullopt;
}

std::optional<std::string> read_string(const json& doc, const OptionKey& key) {
  const json* value = find_value(doc, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::string> read_text(const json& doc, const OptionKey& key) {
  auto text = read_string(doc, key);
  if (text && text->empty()) return std::nullopt;
  return text;
}

std::optional<bool> read_flag(const json& doc, const OptionKey& key) {
  const json* value = find_value(doc, key);
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

std::optional<uint64_t> read_count(const json& doc, const OptionKey& key) {
  const json* value = find_value(doc, key);
  return value == nullptr ? std::nullopt : as_count(*value);
}

std::optional<int64_t> read_signed(const json& doc, const OptionKey& key) {
  const json* value = find_value(doc, key);
  return value == nullptr ? std::nullopt : as_signed(*value);
}

std::vector<std::string> read_text_list(const json& doc, const OptionKey& key) {
  std::vector<std::string> list;
  const json* value = find_value(doc, key);
  if (value == nullptr || !value->is_array()) return list;
  for (const json& element : *value) {
    if (element.is_string()) list.push_back(element.get<std::string>());
  }
  return list;
}

std::optional<HttpCredentials> read_credentials(const json& doc, const OptionKey& key) {
  const json* value = find_value(doc, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_string()) {
    const auto& text = value->get_ref<const std::string&>();
    // "alice:a:b" gives user "alice" and password "a:b"; ":x" gives an empty user.
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return std::nullopt;
    return HttpCredentials{text.substr(0, colon), text.substr(colon + 1)};
  }
  // The size is tested before the elements, so the indexing stays in range.
  if (value->is_array() && value->size() == 2 && (*value)[0].is_string() &&
      (*value)[1].is_string()) {
    return HttpCredentials{(*value)[0].get<std::string>(), (*value)[1].get<std::string>()};
  }
  return std::nullopt;
}

}  // namespace ovlix
