// ovlix_set_metadata: document information from a small JSON document.
#pragma once

#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

namespace ovlix {

// Reads the document (read_metadata_options) and writes its entries
// (write_document_info); the messages are theirs.
Result<Bytes> set_metadata(ByteView pdf, std::string_view metadata_text);

}  // namespace ovlix
