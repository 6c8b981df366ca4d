/*
 * Turns a "pkcs11:" URI into a Pkcs11Uri and writes ids back in percent form. parse_pkcs11_uri
 * cuts the text at the first '?'; each_attribute then splits either half into pairs, decodes each
 * value and passes it to the handler for that half, so a query name placed in the path is refused
 * as unknown. A repeated attribute is refused too, and the first fault ends the parse. A value may
 * be a PIN, so several error paths wipe the buffer they drop.
 */
#include "pkcs11/pkcs11_uri.h"

#include <charconv>

#include <openssl/crypto.h>

namespace ovlix::pkcs11 {
namespace {

constexpr std::string_view kScheme = "pkcs11:";

// Takes both letter cases; -1 marks a character that is no hex digit, which decode turns into an
// error.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding; `name` only names the attribute in the message, so that
// a PIN's text never reaches it.
Result<std::string> decode(std::string_view value, std::string_view name) {
  // Decoded text is never longer than its input, so this reserve rules out a reallocation that
  // would leave part of a PIN in freed memory.
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out.push_back(value[i]);
      continue;
    }
    // Two characters must follow the '%': "%4" has size 2 and fails 0 + 2 < 2, while "%41" passes
    // and gives 4 * 16 + 1 = 65, 'A'.
    const bool complete = i + 2 < value.size();
    const int high = complete ? hex_value(value[i + 1]) : -1;
    const int low = complete ? hex_value(value[i + 2]) : -1;
    if (high < 0 || low < 0) {
      OPENSSL_cleanse(out.data(), out.size());
      return make_error("pkcs11 URI: bad percent escape in " + std::string(name));
    }
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

// A slot set to an empty string still counts as given, so "token=;token=a" fails.
Result<void> store(std::optional<std::string>& slot, std::string_view name, std::string value) {
  if (slot) {
    OPENSSL_cleanse(value.data(), value.size());
    return make_error("pkcs11 URI: attribute " + std::string(name) + " given twice");
  }
  slot = std::move(value);
  return {};
}

Result<void> path_attribute(Pkcs11Uri& uri, std::string_view name, std::string value) {
  if (name == "token") return store(uri.token, name, std::move(value));
  if (name == "manufacturer") return store(uri.manufacturer, name, std::move(value));
  if (name == "serial") return store(uri.serial, name, std::move(value));
  if (name == "model") return store(uri.model, name, std::move(value));
  if (name == "slot-description") return store(uri.slot_description, name, std::move(value));
  if (name == "slot-manufacturer") return store(uri.slot_manufacturer, name, std::move(value));
  if (name == "library-manufacturer") return store(uri.library_manufacturer, name, std::move(value));
  if (name == "library-description") return store(uri.library_description, name, std::move(value));
  if (name == "library-version") return store(uri.library_version, name, std::move(value));
  if (name == "object") return store(uri.object, name, std::move(value));
  if (name == "type") return store(uri.type, name, std::move(value));
  if (name == "id") {
    if (uri.id) return make_error("pkcs11 URI: attribute id given twice");
    uri.id = Bytes(value.begin(), value.end());
    return {};
  }
  if (name == "slot-id") {
    if (uri.slot_id) return make_error("pkcs11 URI: attribute slot-id given twice");
    unsigned long number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    // from_chars takes no sign or leading space and reports overflow as an error; the end check
    // refuses trailing text, so "12" passes and "12x" does not.
    if (value.empty() || error != std::errc() || end != value.data() + value.size()) {
      return make_error("pkcs11 URI: slot-id is not a decimal number");
    }
    uri.slot_id = number;
    return {};
  }
  return make_error("pkcs11 URI: unknown path attribute \"" + std::string(name) + "\"");
}

Result<void> query_attribute(Pkcs11Uri& uri, std::string_view name, std::string value) {
  if (name == "pin-value") return store(uri.pin_value, name, std::move(value));
  if (name == "pin-source") return store(uri.pin_source, name, std::move(value));
  if (name == "module-path") return store(uri.module_path, name, std::move(value));
  if (name == "module-name") return store(uri.module_name, name, std::move(value));
  OPENSSL_cleanse(value.data(), value.size());
  return make_error("pkcs11 URI: unknown query attribute \"" + std::string(name) + "\"");
}

// Splits `part` at `separator` into name=value pairs and hands each on.
template <typename Handler>
Result<void> each_attribute(std::string_view part, char separator, Handler&& handle) {
  while (!part.empty()) {
    // Splitting comes before decoding, so an escaped separator such as %3b stays inside its value.
    const size_t end = part.find(separator);
    const std::string_view pair = part.substr(0, end);
    part = end == std::string_view::npos ? std::string_view() : part.substr(end + 1);
    // Doubled and trailing separators are tolerated: "token=a;;id=%01;" yields two pairs.
    if (pair.empty()) continue;
    // The first '=' divides, so a value may contain others. An empty value is handed on; an empty
    // name is an error.
    const size_t equals = pair.find('=');
    if (equals == std::string_view::npos || equals == 0) {
      return make_error("pkcs11 URI: an attribute without a name=value form");
    }
    const std::string_view name = pair.substr(0, equals);
    OVLIX_TRY_ASSIGN(std::string value, decode(pair.substr(equals + 1), name));
    OVLIX_TRY(handle(name, std::move(value)));
  }
  return {};
}

}  // namespace

// Each copy of the struct holds its own PIN text, and each wipes it here.
Pkcs11Uri::~Pkcs11Uri() {
  if (pin_value) OPENSSL_cleanse(pin_value->data(), pin_value->size());
}

Result<Pkcs11Uri> parse_pkcs11_uri(std::string_view text) {
  if (text.size() < kScheme.size() || text.substr(0, kScheme.size()) != kScheme) {
    return make_error("pkcs11 URI: it does not start with \"pkcs11:\"");
  }
  text.remove_prefix(kScheme.size());
  // Without a '?' this is npos: substr then takes all the rest as the path, and the query stays
  // empty.
  const size_t question = text.find('?');
  const std::string_view path = text.substr(0, question);
  const std::string_view query = question == std::string_view::npos ? std::string_view() : text.substr(question + 1);
  Pkcs11Uri uri;
  OVLIX_TRY(each_attribute(path, ';', [&](std::string_view name, std::string value) {
    return path_attribute(uri, name, std::move(value));
  }));
  OVLIX_TRY(each_attribute(query, '&', [&](std::string_view name, std::string value) {
    return query_attribute(uri, name, std::move(value));
  }));
  // The struct declares copy operations and therefore has no move, so the result is a copy and the
  // local's own PIN is wiped on return.
  return uri;
}

std::string percent_encoded(ByteView bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (uint8_t byte : bytes) {
    // 0xa2 gives '%', kHex[10] = 'a' and kHex[2] = '2'. Printable bytes are escaped as well.
    out.push_back('%');
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 15]);
  }
  return out;
}

}  // namespace ovlix::pkcs11
