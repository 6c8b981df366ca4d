// Readers for the value kinds of an options document. Each takes the whole
// document and one key; a document that is not an object, a missing key and
// a value of the wrong JSON type all read as absent. None of them fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "options/option_keys.h"

namespace ovlix {

// User and password for an HTTP service (a timestamp authority).
struct HttpCredentials {
  std::string user;
  std::string password;

  // The form the HTTP layer takes: "user:password".
  std::string joined() const;
};

// The value under `key`, or null when `doc` is not an object or lacks it.
// Every reader below looks its key up here.
const nlohmann::json* find_value(const nlohmann::json& doc, const OptionKey& key);

// While one lives, notes the name of every key the readers look up on its
// thread, so that the key table can be held to what the readers read.
class KeyReadLog {
 public:
  KeyReadLog();
  ~KeyReadLog();
  KeyReadLog(const KeyReadLog&) = delete;
  KeyReadLog& operator=(const KeyReadLog&) = delete;

  const std::vector<std::string_view>& keys() const { return keys_; }
  void note(std::string_view key) { keys_.push_back(key); }

 private:
  std::vector<std::string_view> keys_;
  KeyReadLog* outer_;
};

// A JSON integer that is not negative, as u64. Reals (any literal with a
// fraction or exponent) and negative integers give nothing.
std::optional<uint64_t> as_count(const nlohmann::json& value);
// A JSON integer within the signed 64-bit range. Reals and integers above
// INT64_MAX give nothing.
std::optional<int64_t> as_signed(const nlohmann::json& value);

// Text: a non-empty string. The empty string counts as absent.
std::optional<std::string> read_text(const nlohmann::json& doc, const OptionKey& key);
// Any string, the empty one included (for the few keys where "" is a value).
std::optional<std::string> read_string(const nlohmann::json& doc, const OptionKey& key);
// Flag: true or false.
std::optional<bool> read_flag(const nlohmann::json& doc, const OptionKey& key);
// Count: see as_count.
std::optional<uint64_t> read_count(const nlohmann::json& doc, const OptionKey& key);
// Signed integer: see as_signed.
std::optional<int64_t> read_signed(const nlohmann::json& doc, const OptionKey& key);
// Text list: the string elements of an array in order (empty strings kept),
// other elements skipped; anything but an array gives the empty list.
std::vector<std::string> read_text_list(const nlohmann::json& doc, const OptionKey& key);
// Credentials: "user:password" split at the first colon (the password may
// hold more colons), or an array of exactly two strings [user, password].
// A string without a colon or any other shape gives nothing.
std::optional<HttpCredentials> read_credentials(const nlohmann::json& doc, const OptionKey& key);

}  // namespace ovlix
