// The file's protection: its security handler, what its permissions allow,
// and how the password that was given fared.
#pragma once

#include <string>

#include <nlohmann/json.hpp>
#include <qpdf/QPDF.hh>

namespace ovlix::inspect {

struct PasswordUse {
  bool given = false;     // a password was passed in
  bool accepted = false;  // the document opened with it (not just without one)
  std::string text;       // the password when it opened the document ("" otherwise)
};

// null for a file without encryption, else
//   {"filter", "version", "revision", "key_length", "method", "permissions",
//    "password_given", "password_accepted", "opened_with"}
// "opened_with" is "owner" or "user" (an empty user password counts).
nlohmann::ordered_json encryption_report(QPDF& qpdf, const PasswordUse& password);

}  // namespace ovlix::inspect
