// What output encryption checks before any other work: that the input has no
// signature the whole-file rewrite would break, and the passwords in the
// form revision 4 of the standard security handler takes them.
#pragma once

#include <string>

#include "base/bytes.h"
#include "base/result.h"

namespace ovlix {

// The user password (encrypt_password) and owner password (owner_password,
// or encrypt_password again) as PDFDocEncoding bytes: revisions 2 to 4
// define passwords in that encoding, and raw UTF-8 would open in no other
// reader. Message, naming the option that holds the character:
// "encrypt_password: 'Ж' has no PDFDocEncoding form (R4 passwords are
// PDFDocEncoding)".
struct EncryptionPasswords {
  std::string user;
  std::string owner;
};
Result<EncryptionPasswords> encryption_passwords(const std::string& user, const std::string& owner);

// Refuses an input that holds signatures (document timestamps included):
// "encrypt_password would rewrite the whole file and break its 2 existing
// signatures". An input that cannot be read passes: the stages that read
// it report that.
Result<void> check_no_signatures_to_break(ByteView pdf);

}  // namespace ovlix
