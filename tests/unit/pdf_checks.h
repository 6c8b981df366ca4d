// Independent checks of a PDF: qpdf's structure check, poppler's pdfsig,
// MuPDF's `mutool sign -v` and pyHanko's validator.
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
// `pdfsig -nocert` on it; an encrypted file is opened with `password`.
PdfCheck check_pdf(ByteView pdf, const std::string& password = "");

// Convenience: the last signature is valid and covers the whole document.
bool last_signature_valid_and_total(const PdfCheck& check);

// `mutool sign -v`: one entry per signature, in file order.
struct MutoolSignature {
  bool digest_ok = false;       // no "Digest error" and signature information present
  bool unchanged = false;       // "The document is unchanged since signing."
  std::string text;             // the signature's lines
};
struct MutoolCheck {
  std::vector<MutoolSignature> signatures;
  std::string output;
  // Every signature's digest verifies (edits after it are allowed).
  bool all_digests_ok() const;
};
MutoolCheck mutool_check(ByteView pdf, const std::string& password = "");

// pyHanko's validator from the shared folder beside the project
// (../shared/validators). `skipped` is set, with the reason in `output`, when
// it is not there; under OVLIX_REQUIRE_SHARED=1 its absence is a failure
// instead (exit_code -1).
struct PyhankoOptions {
  std::string trust_pem_path;        // the test root
  std::string password;              // for an encrypted file
  std::string expect_level;          // "B-B" .. "B-LTA", empty: any
};
struct PyhankoCheck {
  bool skipped = false;
  int exit_code = -1;
  std::string output;                // one "pyhanko-level: PASS|FAIL ..." line per signature
  bool passed() const { return !skipped && exit_code == 0; }
};
PyhankoCheck pyhanko_check(ByteView pdf, const PyhankoOptions& options);

// How many pixels poppler draws dark in a rectangle of page 1 of a page
// 792 units high (PDF units from the bottom left; rendered at 72 dpi so
// units are pixels). 0 when pdftoppm fails.
size_t dark_pixels(ByteView pdf, int x1, int y1, int x2, int y2);

// True when OVLIX_REQUIRE_SHARED=1: the shared folder must be there.
bool shared_folder_required();

}  // namespace ovlix::test
