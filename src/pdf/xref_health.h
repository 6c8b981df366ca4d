// Whether the reader had to rebuild a loaded file's cross-reference table by
// scanning: an update chained onto such a table would inherit its damage.
#pragma once

#include <qpdf/QPDF.hh>

namespace ovlix::pdf {

// Reads what an update builds on (the catalog, the page tree, the form and
// the document information), then tells whether the reader reported
// rebuilding the cross-reference table on the way. Entries of objects that
// nothing reads do not count: real files carry such stale entries, and
// every reader passes over them.
bool xref_was_rebuilt(QPDF& qpdf);

}  // namespace ovlix::pdf
