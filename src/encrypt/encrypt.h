// Encrypting a prepared document before it is signed, so that the
// signature covers the encrypted file.
#pragma once

#include <string>

#include "base/bytes.h"
#include "base/result.h"
#include "pdf/byte_range.h"

namespace ovlix {

struct EncryptedDocument {
  Bytes pdf;                         // the whole file, rewritten and encrypted
  SignaturePlaceholder placeholder;  // where the rewrite put the signature's placeholders
};

// Rewrites the prepared PDF with the standard security handler, revision 4
// with AES-128 (every permission granted, metadata encrypted). The signature
// dictionary `signature` (its number in `prepared`) keeps its /Contents in
// clear and gets the wide /ByteRange placeholder again, ready to be
// finalised. The passwords are the bytes to store: PDFDocEncoding
// (encryption_passwords). Messages: "load: {}", "encryption setup: {}",
// "save: {}".
Result<EncryptedDocument> encrypt_prepared(ByteView prepared, pdf::ObjRef signature,
                                           const std::string& user_password,
                                           const std::string& owner_password);

}  // namespace ovlix
