// Encrypting a prepared document before it is signed, so that the
// signature covers the encrypted file.
#pragma once

#include <string>

#include "base/bytes.h"
#include "base/result.h"

namespace ovlix {

struct EncryptedDocument {
  Bytes pdf;                    // the whole file, rewritten and encrypted
  size_t signature_offset = 0;  // where the signature dictionary was written
};

// Rewrites the prepared PDF with the standard security handler, revision 4
// with AES-128 (every permission granted, metadata encrypted). The signature
// dictionary's /Contents stays in clear and its /ByteRange is the wide
// placeholder again, ready to be finalised. The passwords are the bytes to
// store: PDFDocEncoding (encryption_passwords). Messages: "load: {}",
// "encryption setup: {}", "save: {}".
Result<EncryptedDocument> encrypt_prepared(ByteView prepared, const std::string& user_password,
                                           const std::string& owner_password);

}  // namespace ovlix
