// Placements a viewer can show: a widget whose rectangle lies wholly outside
// its page's crop box is drawn nowhere, so such a placement is refused.
#pragma once

#include <vector>

#include "base/result.h"
#include "options/placements.h"
#include "pdf/loaded_document.h"

namespace ovlix::fields {

// Looks up each placement's page in `pages` ("page {} not found") and
// checks, in order, that its rectangle overlaps the page's crop box (the
// media box when there is none; either may be inherited) with a positive
// area. A rectangle partly on the page passes, and so does a page without a
// readable box. Both share default user space, so /Rotate does not enter.
// Message: "placement {} lies outside page {} (crop box [{} {} {} {}])",
// placements counted from 1.
Result<void> check_placements_on_pages(pdf::LoadedDocument& document, const std::vector<pdf::ObjRef>& pages,
                                       const std::vector<SignaturePlacement>& placements);

}  // namespace ovlix::fields
