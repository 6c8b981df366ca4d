// Writing the document information dictionary from a small JSON document.
#pragma once

#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

namespace ovlix {

// Keys "title", "author", "subject", "keywords", "application" (/Creator),
// "created" (/CreationDate) and "modified" (/ModDate), written verbatim as
// text strings (ASCII as literal strings, anything else as UTF-16BE in
// hexadecimal); the producer is stamped. An unsigned file is rewritten
// whole; a file that holds signatures gets an incremental update, which
// keeps them valid. Messages: "options JSON: {}", "load PDF: {}",
// "save: {}", the object model's text for a malformed trailer, and for a
// signed file that cannot take an update: "an encrypted PDF cannot take an
// unencrypted update: writing its metadata would break its N existing
// signatures", "the PDF's cross-reference data is damaged, so the file
// would be rewritten: writing its metadata would break ...".
Result<Bytes> set_metadata(ByteView pdf, std::string_view metadata_text);

}  // namespace ovlix
