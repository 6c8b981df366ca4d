// Writes the faces of EmbeddedFonts as PDF fonts: each face a Type0 font
// (Identity-H) over a subset of its program with the glyphs shown. TrueType
// outlines become a CIDFontType2 whose CIDs are the original glyph ids
// (mapped to the subset by /CIDToGIDMap); CFF outlines a CIDFontType0 over
// the OpenType subset (/FontFile3 /OpenType), its CIDs those of the CFF
// program (the bare CFF when CID-keyed). Widths come from the font; /ToUnicode gives back the text.
#pragma once

#include <vector>

#include "appearance/embedded_fonts.h"
#include "pdf/object_table.h"

namespace ovlix {

// Puts face i's Type0 font dictionary under `refs[i]` (reserved by the
// caller) and adds the objects it needs. A face no text used is skipped,
// except for a PDF/A document (`pdfa_part` above 0), which may hold no font
// without its program; for part 1 each descendant font also lists its CIDs
// in a /CIDSet.
void write_embedded_fonts(pdf::ObjectTable& objects, const EmbeddedFonts& fonts,
                          const std::vector<pdf::ObjRef>& refs, int pdfa_part = 0);

}  // namespace ovlix
