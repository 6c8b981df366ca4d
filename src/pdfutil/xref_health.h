// Whether a loaded file's cross-reference data had to be, or must be,
// rebuilt by scanning: an update chained onto such a table would inherit its
// damage.
#pragma once

#include <qpdf/QPDF.hh>

#include "base/bytes.h"

namespace ovlix::pdf {

// True when the reader reported rebuilding the cross-reference table, or
// when an entry of the table does not point at its object's "N G obj".
// `qpdf` has `bytes` open.
bool xref_needs_repair(QPDF& qpdf, ByteView bytes);

}  // namespace ovlix::pdf
