/*
 * Detects from QPDF's warnings that the cross-reference table was reconstructed.
 */
#include "pdfutil/xref_health.h"

namespace ovlix::pdf {

bool xref_was_rebuilt(QPDF& qpdf) {
  // QPDF resolves objects lazily, so these reads, whose results are dropped, provoke the warnings
  // first. getWarnings also empties the list, so a later call sees only newer ones.
  qpdf.getRoot().getKey("/AcroForm").getKey("/Fields");
  qpdf.getTrailer().getKey("/Info").isDictionary();
  qpdf.getAllPages();
  for (const QPDFExc& warning : qpdf.getWarnings()) {
    if (warning.getMessageDetail().find("reconstruct") != std::string::npos) return true;
  }
  return false;
}

}  // namespace ovlix::pdf
