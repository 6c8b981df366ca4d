/*
 * Separates the PKCS#11 flags from a command's arguments, checks them, and opens a signer handle
 * from them. take_token_flags runs first and reports misuse through TokenFlags::problem, which the
 * caller has to check before open_token_signer. The PIN is looked up only when opening, and
 * travels to the library inside a JSON options text.
 */
#include "token_signer.h"

#include <cstdlib>
#include <iostream>

#include <nlohmann/json.hpp>

#include "files.h"
#include "key_table.h"

namespace ovlix_cli {
namespace {

constexpr const char* kPinVariable = "OVLIX_PKCS11_PIN";

// The URI's query holds pin-value (percent escapes aside, attribute names
// are plain text).
bool holds_pin_value(const std::string& uri) {
  const size_t query = uri.find('?');
  if (query == std::string::npos) return false;
  size_t at = query + 1;
  // In "pkcs11:token=a?module-name=x&pin-value=1" the query starts at 15, the '&' is at 28, and
  // the comparison at 29 matches. The bound matters because compare() throws for a position past
  // the end of the string.
  while (at <= uri.size()) {
    const size_t end = std::min(uri.find('&', at), uri.size());
    if (uri.compare(at, 10, "pin-value=") == 0) return true;
    at = end + 1;
  }
  return false;
}

std::optional<std::string> read_pin(const std::string& argument) {
  if (argument.empty()) {
    const char* value = std::getenv(kPinVariable);
    // An unset default variable is no error: the empty result makes open_token_signer leave the
    // PIN out. A variable named with env: must exist.
    return std::string(value ? value : "");
  }
  if (argument.rfind("env:", 0) == 0) {
    const char* value = std::getenv(argument.c_str() + 4);
    if (value == nullptr) {
      std::cerr << "ovlix: --pkcs11-pin: the environment variable " << argument.substr(4) << " is not set\n";
      return std::nullopt;
    }
    return std::string(value);
  }
  return password_argument(argument);  // @FILE: its first line
}

}  // namespace

TokenFlags take_token_flags(Args& args) {
  TokenFlags flags;
  Args rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool takes = arg == "--pkcs11" || arg == "--pkcs11-module" || arg == "--pkcs11-pin";
    if (!takes) {
      rest.push_back(arg);
      continue;
    }
    if (i + 1 == args.size()) {
      flags.problem = arg + " needs a value";
      break;
    }
    // The next argument is taken as the value whatever it looks like, and a repeated flag keeps
    // its last value.
    const std::string& value = args[++i];
    if (arg == "--pkcs11") {
      flags.given = true;
      flags.uri = value;
    } else if (arg == "--pkcs11-module") {
      flags.module = value;
    } else {
      flags.pin_argument = value;
    }
  }
  // Replaced only after the loop, since arg and value refer into the old vector.
  args = std::move(rest);
  if (!flags.problem.empty()) return flags;
  if (!flags.given && (!flags.module.empty() || !flags.pin_argument.empty())) {
    flags.problem = "--pkcs11-module and --pkcs11-pin go with --pkcs11 URI";
  } else if (holds_pin_value(flags.uri)) {
    flags.problem = "--pkcs11: a URI holding pin-value is refused (command lines are visible to other users); "
                    "give the PIN with --pkcs11-pin @FILE or env:NAME, the " +
                    std::string(kPinVariable) + " variable, or pin-source in the URI";
  } else if (!flags.pin_argument.empty() && flags.pin_argument[0] != '@' &&
             flags.pin_argument.rfind("env:", 0) != 0) {
    flags.problem = "--pkcs11-pin takes @FILE or env:NAME, never the PIN itself";
  }
  return flags;
}

std::optional<ovlix_signer> open_token_signer(const TokenFlags& flags) {
  auto pin = read_pin(flags.pin_argument);
  if (!pin) return std::nullopt;
  const std::string pin_key = flag_key("pin", "text");
  // The inner pair starts with a string, so the braces build a JSON object and not an array.
  nlohmann::json options = {{flag_key("pkcs11_uri", "text"), flags.uri}};
  if (!flags.module.empty()) options[flag_key("pkcs11_module", "text")] = flags.module;
  if (!pin->empty()) options[pin_key] = *pin;
  std::string text = options.dump();
  // dump() has already copied the PIN into text, so the two earlier copies can be overwritten.
  // text itself must last until the library call returns and is overwritten right after it.
  std::fill(pin->begin(), pin->end(), '\0');
  if (options.contains(pin_key)) {
    std::string& kept = options[pin_key].get_ref<std::string&>();
    std::fill(kept.begin(), kept.end(), '\0');
  }
  ovlix_signer signer = 0;
  uint8_t* message = nullptr;
  size_t message_len = 0;
  const ovlix_status status = ovlix_signer_open_pkcs11(text.c_str(), &signer, &message, &message_len);
  std::fill(text.begin(), text.end(), '\0');
  if (status != OVLIX_OK) {
    // The message is copied out before ovlix_free releases its buffer.
    std::cerr << "ovlix: " << std::string(reinterpret_cast<const char*>(message), message_len) << "\n";
  }
  ovlix_free(message, message_len);
  if (status != OVLIX_OK) return std::nullopt;
  return signer;
}

}  // namespace ovlix_cli
