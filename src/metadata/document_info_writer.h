// Writing the document information dictionary.
#pragma once

#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "options/metadata_options.h"

namespace ovlix {

// The entries, written verbatim as text strings (ASCII as literal strings, anything else as UTF-16BE in
// hexadecimal); the producer is stamped. An unsigned file is rewritten
// whole; a file that holds signatures gets an incremental update, which
// keeps them valid. Messages: "load PDF: {}",
// "save: {}", the object model's text for a malformed trailer, and for a
// signed file that cannot take an update: "an encrypted PDF cannot take an
// unencrypted update: writing its metadata would break its N existing
// signatures", "the PDF's cross-reference data is damaged, so the file
// would be rewritten: writing its metadata would break ...".
Result<Bytes> write_document_info(ByteView pdf, const std::vector<InfoValue>& values);

}  // namespace ovlix
