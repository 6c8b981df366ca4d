// RFC 7512 "pkcs11:" URIs: the path names a token and an object, the query
// carries the PIN (pin-value, pin-source) and the module. Values are
// percent-decoded; "id" is raw bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

namespace ovlix::pkcs11 {

struct Pkcs11Uri {
  // Token and slot.
  std::optional<std::string> token;         // the token label
  std::optional<std::string> manufacturer;  // the token's manufacturer
  std::optional<std::string> serial;
  std::optional<std::string> model;
  std::optional<std::string> slot_description;
  std::optional<std::string> slot_manufacturer;
  std::optional<unsigned long> slot_id;
  std::optional<std::string> library_manufacturer;
  std::optional<std::string> library_description;
  std::optional<std::string> library_version;  // "major[.minor]"
  // The object.
  std::optional<std::string> object;  // CKA_LABEL
  std::optional<Bytes> id;            // CKA_ID
  std::optional<std::string> type;    // "private", "cert", ...
  // Query.
  std::optional<std::string> pin_value;
  std::optional<std::string> pin_source;
  std::optional<std::string> module_path;
  std::optional<std::string> module_name;

  Pkcs11Uri() = default;
  Pkcs11Uri(const Pkcs11Uri&) = default;
  Pkcs11Uri& operator=(const Pkcs11Uri&) = default;
  ~Pkcs11Uri();  // wipes the PIN
};

// Messages: "pkcs11 URI: ..." naming the fault (scheme, bad escape, unknown
// or repeated attribute, bad slot-id). The PIN never appears in them.
Result<Pkcs11Uri> parse_pkcs11_uri(std::string_view text);

// The URI's id as the URI writes it ("%01%a2").
std::string percent_encoded(ByteView bytes);

}  // namespace ovlix::pkcs11
