// Operations on signature fields: adding empty fields for later signing, and
// signing an existing field by name.
#pragma once

#include <string_view>

#include "base/bytes.h"
#include "base/result.h"
#include "pdfutil/split_file.h"

namespace ovlix {

// Adds one parent field with a widget per placement (no signature). Reads
// "field_name" (taken literally), the appearance keys and the placements.
Result<SplitFile> prepare_fields(ByteView pdf, std::string_view options_text);

// Signs the top-level field whose name equals "field_name" with the
// credentials: a signature dictionary with an 8192-byte placeholder, the
// field's /V pointed at it, and the CMS embedded. Messages: those of
// credential loading first, then "load PDF: {}", "no AcroForm",
// "bad AcroForm", "no Fields", "signature field '{}' not found", and those
// of the byte-range container and the CMS builder.
Result<SplitFile> sign_field(ByteView pdf, ByteView pfx, std::string_view options_text);

}  // namespace ovlix
