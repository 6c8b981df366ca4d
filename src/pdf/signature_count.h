// How many signatures a document already holds.
#pragma once

#include <cstddef>

#include <qpdf/QPDF.hh>

namespace ovlix::pdf {

// The number of distinct signature values (/V dictionaries with /Contents:
// signatures and document timestamps) among the form's fields and their
// kids. A signature shared by several widgets counts once; a damaged part
// of the form counts nothing.
size_t count_signatures(QPDF& qpdf);

}  // namespace ovlix::pdf
