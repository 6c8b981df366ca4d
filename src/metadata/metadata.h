// Writing the document information dictionary from a small JSON document.
#pragma once

#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

namespace ovlix {

// Keys "title", "author", "subject", "keywords", "application" (/Creator),
// "created" (/CreationDate) and "modified" (/ModDate), written verbatim as
// text strings; the producer is stamped and the file rewritten whole.
// Messages: "options JSON: {}", "load PDF: {}", "save: {}", and the object
// model's text for a malformed trailer.
Result<Bytes> set_metadata(ByteView pdf, std::string_view metadata_text);

}  // namespace ovlix
