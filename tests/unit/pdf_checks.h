// Independent checks of a PDF: qpdf's structure check and poppler's pdfsig.
#pragma once

#include <string>
#include <vector>

#include "base/bytes.h"

namespace ovlix::test {

struct SignatureReport {
  std::string field;
  bool signed_field = true;   // false: "The signature form field is not signed."
  std::string validation;     // e.g. "Signature is Valid."
  bool total_document = false;
  std::string sub_filter;
};

struct PdfCheck {
  int qpdf_exit = -1;             // 0 clean, 3 warnings, 2 errors
  std::string qpdf_output;
  std::vector<SignatureReport> signatures;
  std::string pdfsig_output;
};

// Writes the bytes to a temporary file and runs `qpdf --check` and
// `pdfsig -nocert` on it.
PdfCheck check_pdf(ByteView pdf);

// Convenience: the last signature is valid and covers the whole document.
bool last_signature_valid_and_total(const PdfCheck& check);

}  // namespace ovlix::test
