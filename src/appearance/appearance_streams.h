// The visible signature's appearance as PDF objects: font dictionaries,
// image XObjects, an optional gradient pattern and the form XObjects whose
// content streams draw background, picture or name box, mark, text and
// border.
//
// With the mark shown the appearance is layered: a top form draws the frame
// form FRM, which draws the layers n0 (background), n1 (mark), n2 (text),
// n3 and n4 (empty), lg (picture or name box) and bd (border). With the mark
// hidden one flat form draws everything.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "appearance/appearance_options.h"
#include "pdf/object_table.h"

namespace ovlix {

// Adds the appearance's objects to `objects` in a fixed order and returns
// the reference of the top-level form XObject. On a page displayed turned
// clockwise by `rotation` degrees (90, 180 or 270) the appearance is laid
// out for the box as seen (sides swapped at 90 and 270) and its top form's
// /Matrix turns it upright; any other value draws it unturned.
pdf::ObjRef build_appearance(pdf::ObjectTable& objects, const AppearanceOptions& options, int rotation = 0);

// Adds a form XObject (/Type /XObject /Subtype /Form /FormType 1 /BBox
// /Matrix [1 0 0 1 0 0] /Resources, in this order) drawing `content`.
pdf::ObjRef add_form_xobject(pdf::ObjectTable& objects, std::string_view content,
                             const std::array<int64_t, 4>& bbox, pdf::Dict resources);

// The question-mark mark in its 100-unit square, without a final line feed.
// Its front fill colour is set by kQuestionMarkFill, which the mark colour
// replaces.
extern const std::string_view kQuestionMarkGlyph;
inline constexpr std::string_view kQuestionMarkFill = "1 1 0.4 rg";

}  // namespace ovlix
