// Operations on signature fields: adding empty fields for later signing, and
// signing an existing field by name.
#pragma once

#include <string_view>

#include "base/bytes.h"
#include "base/result.h"
#include "pdf/split_file.h"

namespace ovlix {

// Adds one empty signature field (no signature). Reads "field_name" (taken
// literally; a taken name gets a number), the appearance keys and the
// placements. Every widget is a field of its own, so that signing it later
// changes fields only: no placement gives one hidden field and widget on
// page 1, one placement a field and widget, several a parent field whose
// kids are fields and widgets named 1, 2, ... Messages: "options JSON: {}",
// "load PDF: {}", those of check_changes_allowed, "page {} not found",
// "the PDF has no pages", that of check_placements_on_pages and that of
// DocumentUpdate::include_made_pages.
Result<SplitFile> prepare_fields(ByteView pdf, std::string_view options_text);

// Signs the field whose full name (partial names joined by ".") equals
// "field_name" with the credentials: a signature dictionary with an
// 8192-byte placeholder, the /V of the field (or, for a parent of fields,
// of each field below it) pointed at it, and the CMS embedded. Messages:
// those of credential loading first, then "load PDF: {}", those of
// check_changes_allowed, "no AcroForm", "bad AcroForm", "no Fields",
// "signature field '{}' not found", "field '{}' is not a signature field
// (/FT {})" (or "(no /FT)"; the type may be inherited from a parent),
// "signature field '{}' is already signed", that of check_fields_unlocked
// ("field '{}' is locked by the signature in field '{}'"), "signature field
// '{}' has no field to hold the signature" (kid fields that lead back to their
// parents), and those of the
// byte-range container and the CMS builder.
Result<SplitFile> sign_field(ByteView pdf, ByteView pfx, std::string_view options_text);

}  // namespace ovlix
