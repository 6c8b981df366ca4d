// How a page is turned for display, and the visible signature drawn for it.
#pragma once

#include <map>
#include <vector>

#include "appearance/appearance_options.h"
#include "pdf/loaded_document.h"
#include "pdf/object_table.h"

namespace ovlix::fields {

// The page's /Rotate, inherited through its parents, as 0, 90, 180 or 270
// (clockwise). Values that are not integer multiples of 90 count as 0.
int page_rotation(pdf::LoadedDocument& document, pdf::ObjRef page);

// One appearance for each rotation found among `pages`, each drawn upright
// for its pages; the result gives each page its appearance. Pages that are
// not turned share the one unturned appearance, built first.
std::map<pdf::ObjRef, pdf::ObjRef> appearances_for_pages(pdf::ObjectTable& objects,
                                                         pdf::LoadedDocument& document,
                                                         const std::vector<pdf::ObjRef>& pages,
                                                         const AppearanceOptions& appearance);

}  // namespace ovlix::fields
