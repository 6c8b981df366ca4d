// Whether every page of a loaded file could be read. The reader takes an
// object it cannot read (one in a damaged object stream, say) for null and
// goes on, so such a page would otherwise look missing or empty.
#pragma once

#include <qpdf/QPDF.hh>

#include "base/result.h"

namespace ovlix::pdf {

// Message: "the page tree cannot be read: object {n} {gen} is damaged"
// (or "... object {n} {gen} in object stream {m} is damaged", or "... is
// missing" when the file has no such object).
Result<void> check_page_tree(QPDF& qpdf);

}  // namespace ovlix::pdf
