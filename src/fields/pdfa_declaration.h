// PDF/A inputs: the part their XMP metadata declares, and what signing
// changes for them so that the update keeps to it (embedded fonts in the
// appearance, no transparency for part 1, printable widgets).
#pragma once

#include <optional>
#include <string_view>

#include "appearance/appearance_options.h"
#include "base/result.h"
#include "pdf/loaded_document.h"

namespace ovlix::fields {

// The part number of the packet's pdfaid:part property (attribute or
// element), if it has one.
std::optional<int> pdfa_part_of_xmp(std::string_view xmp);

// The PDF/A part the catalog's /Metadata stream declares; nothing when it
// declares none or cannot be read.
std::optional<int> declared_pdfa_part(pdf::LoadedDocument& document);

// The appearance to draw on `document`: `appearance` itself, or laid out
// again for the PDF/A part the document declares (lay_out_for_pdfa).
Result<AppearanceOptions> appearance_for(pdf::LoadedDocument& document, const AppearanceOptions& appearance);

// /F of a signature widget without a placement: Hidden (2), or Print (4)
// in a PDF/A document, which may hold no hidden annotation.
int invisible_widget_flags(pdf::LoadedDocument& document);

}  // namespace ovlix::fields
