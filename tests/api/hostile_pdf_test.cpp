// Hostile PDFs through the C exports: each one ends in a clear message or a
// correct output, within bounded time and memory; never a crash, a hang or
// an internal error. (The reader cuts nesting deeper than 500 levels and
// reports page-tree loops; the object-number and object-stream limits are
// ours, in pdf/input_bounds.h.)
#include <gtest/gtest.h>

#include "api_support.h"
#include "hostile_pdf.h"
#include "pdf_checks.h"

namespace ovlix::test {
namespace {

// The outcome of every export that reads the PDF: "" for a correct output,
// else the whole message.
struct HostileCase {
  std::string name;
  Bytes pdf;
  std::string message;             // prepare, sign_pfx, prepare_fields
  std::string sign_field_message;  // sign_field of the field "Sig"
  std::string metadata_message;    // set_metadata; decrypt fails where it cannot load
};

const std::string kPagesLoop = "input (object 3 0): Loop detected in /Pages structure (getAllPages)";
const std::string kNoForm = "no AcroForm";
const std::string kPageUnreadable = "the page tree cannot be read: object 3 0 is damaged";
const std::string kFarObject = "object number 2147483646 is beyond the 8388607 a PDF may use";

std::map<uint64_t, std::string> with_object(std::map<uint64_t, std::string> objects, uint64_t number,
                                            const std::string& body) {
  objects[number] = body;
  return objects;
}

std::vector<HostileCase> hostile_cases() {
  const std::string deep_array = nested_arrays(5000);
  const std::string deep_dict = nested_dicts(5000);
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";
  return {
      {"deep array object", raw_pdf(with_object(one_page_objects("/Deep 4 0 R"), 4, deep_array)),
       "", kNoForm, ""},
      // The reader gives up on the page whole: no widget can go on it.
      {"deep array in the page", raw_pdf(one_page_objects("", "", "/Deep " + deep_array)), kPageUnreadable,
       kNoForm, ""},
      {"deep dictionary in the page", raw_pdf(one_page_objects("", "", "/Deep " + deep_dict)),
       kPageUnreadable, kNoForm, ""},
      {"deep dictionary in the information dictionary",
       raw_pdf(with_object(one_page_objects(), 4, "<< /Title (x) /Deep " + deep_dict + " >>"),
               "/Info 4 0 R"),
       "", kNoForm, "trailer /Info is not a dictionary"},
      {"page whose parent is itself", raw_pdf(one_page_objects("", "", "/Parent 3 0 R")), "",
       kNoForm, ""},
      {"page tree that lists itself",
       raw_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                {2, "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>"},
                {3, page}}),
       kPagesLoop, kNoForm, ""},
      {"page tree loop over two nodes",
       raw_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                {2, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>"},
                {3, "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 612 792] >>"},
                {4, "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 2 0 R] /Count 1 >>"}}),
       kPagesLoop, kNoForm, ""},
      {"annotations array that holds itself",
       raw_pdf(with_object(one_page_objects("", "", "/Annots 4 0 R"), 4, "[4 0 R]")), "", kNoForm,
       ""},
      {"field kids and parents in a loop",
       raw_pdf(with_object(with_object(one_page_objects("/AcroForm << /Fields [4 0 R] >>"), 4,
                                       "<< /FT /Sig /T (Sig) /Kids [4 0 R 5 0 R] >>"),
                           5, "<< /Parent 5 0 R /Kids [4 0 R] >>")),
       "", "signature field 'Sig' has no field to hold the signature", ""},
      {"fields array that holds itself",
       raw_pdf(with_object(one_page_objects("/AcroForm << /Fields 4 0 R >>"), 4, "[4 0 R 4 0 R]")),
       "", "signature field 'Sig' not found", ""},
      {"stream length beyond the file",
       raw_pdf(with_object(one_page_objects("/Metadata 4 0 R"), 4,
                           "<< /Type /Metadata /Subtype /XML /Length 99999999999 >>\nstream\n"
                           "<x/>\nendstream")),
       "", kNoForm, ""},
      {"object number near 2^31",
       raw_pdf(with_object(one_page_objects("/Extra 2147483646 0 R"), 2147483646, "(far)")),
       "load PDF: " + kFarObject, "load PDF: " + kFarObject, ""},
      {"trailer size near 2^31", raw_pdf(one_page_objects(), "/Size 2147483647"),
       "load PDF: " + kFarObject, "load PDF: " + kFarObject, ""},
      {"trailer size beyond 2^32", raw_pdf(one_page_objects(), "/Size 99999999999"),
       "load PDF: object number 99999999998 is beyond the 8388607 a PDF may use",
       "load PDF: object number 99999999998 is beyond the 8388607 a PDF may use", ""},
      {"object stream inflating to 128 MB", object_stream_bomb(size_t{128} << 20),
       "load PDF: object stream 4 inflates to more than 67108864 bytes",
       "load PDF: object stream 4 inflates to more than 67108864 bytes",
       "load PDF: object stream 4 inflates to more than 67108864 bytes"},
      // The reader takes what it cannot inflate for null objects.
      {"page in a damaged object stream", damaged_object_stream(one_page_objects(), {3}),
       "the page tree cannot be read: object 3 0 in object stream 4 is damaged", kNoForm, ""},
      {"page tree in a damaged object stream", damaged_object_stream(one_page_objects(), {2, 3}),
       "the page tree cannot be read: object 2 0 in object stream 4 is damaged", kNoForm, ""},
      {"intermediate page tree node in a damaged object stream",
       damaged_object_stream({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                              {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
                              {3, page},
                              {4, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /Count 1 >>"},
                              {5, "<< /Type /Page /Parent 4 0 R /MediaBox [0 0 612 792] >>"}},
                             {4, 5}),
       "the page tree cannot be read: object 4 0 in object stream 6 is damaged", kNoForm, ""},
  };
}

enum class Output { kUnsigned, kSigned };

// A correct output passes qpdf --check, except that a file rewritten whole
// keeps the page-tree loop of its input (`kept_damage`). A signed output
// also carries a signature pdfsig finds valid over the whole file.
void expect_outcome(const Call& call, const std::string& message, const char* what,
                    const std::string& kept_damage = "", Output output = Output::kUnsigned) {
  SCOPED_TRACE(what);
  if (message.empty()) {
    ASSERT_EQ(call.status, OVLIX_OK) << call.text();
    const PdfCheck check = check_pdf(call.out);
    if (kept_damage.empty()) {
      EXPECT_TRUE(check.qpdf_exit == 0 || check.qpdf_exit == 3) << check.qpdf_output;
    } else {
      EXPECT_NE(check.qpdf_output.find(kept_damage), std::string::npos) << check.qpdf_output;
    }
    if (output == Output::kSigned) {
      EXPECT_TRUE(last_signature_valid_and_total(check)) << check.pdfsig_output;
    }
  } else {
    EXPECT_EQ(call.status, OVLIX_ERROR);
    EXPECT_EQ(call.text(), message);
  }
}

TEST(HostilePdf, EveryExportEndsWithAMessageOrACorrectFile) {
  for (const HostileCase& c : hostile_cases()) {
    SCOPED_TRACE(c.name);
    expect_outcome(call_prepare(c.pdf, "{}").prepared, c.message, "prepare");
    expect_outcome(call_sign(c.pdf, signer_p12(), with_password(R"("page":1)")), c.message,
                   "sign visible", "", Output::kSigned);
    expect_outcome(call_prepare_fields(c.pdf, "{}"), c.message, "prepare_fields");
    expect_outcome(call_sign_field(c.pdf, signer_p12(), with_password(R"("field_name":"Sig")")),
                   c.sign_field_message, "sign_field", "", Output::kSigned);
    // Whole-file rewrites renumber the objects, so only what cannot be
    // loaded stops them.
    const std::string kept_damage =
        c.message == kPagesLoop ? "Loop detected in /Pages structure" : "";
    expect_outcome(call_metadata(c.pdf, R"({"title":"T"})"), c.metadata_message, "set_metadata", kept_damage);
    const bool loads = c.metadata_message.rfind("load PDF: ", 0) != 0;
    expect_outcome(call_decrypt(c.pdf, nullptr), loads ? "" : c.metadata_message, "decrypt", kept_damage);
  }
}

}  // namespace
}  // namespace ovlix::test
