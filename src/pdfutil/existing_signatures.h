// The signatures a document already holds.
#pragma once

#include <cstddef>

#include <qpdf/QPDF.hh>

namespace ovlix::pdf {

// The form fields (at any depth of /AcroForm /Fields and /Kids) whose /V is
// a dictionary with /Contents: approval and certification signatures and
// document timestamps alike. A damaged part of the form counts nothing.
size_t count_signatures(QPDF& qpdf);

}  // namespace ovlix::pdf
