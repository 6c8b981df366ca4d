// The form's field tree is walked once for all its readers: a tree whose
// /Kids lead back to its top, with a kid held directly, is read to its end
// by each of them, and they agree on its signatures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fields/field_tree.h"
#include "pdf_fixture.h"
#include "pdf/signature_count.h"
#include "verify/modifications.h"
#include "verify/signature_fields.h"

namespace ovlix {
namespace {

using namespace test;

const std::string kSignatureValue =
    "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 10 20 10] "
    "/Contents <3000> >>";

// Top (4) lists Mid (5) and a signature field held directly; Mid lists Top
// again, the signature field Sig (6) and the text field Name (8).
HandWrittenPdf looped_form() {
  HandWrittenPdf pdf;
  pdf.objects = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [6 0 R] >>",
      "<< /T (Top) /Kids [5 0 R << /T (Direct) /FT /Sig /V 9 0 R >>] >>",
      "<< /T (Mid) /Parent 4 0 R /Kids [4 0 R 6 0 R 8 0 R] >>",
      "<< /T (Sig) /FT /Sig /Parent 5 0 R /V 7 0 R /Type /Annot /Subtype /Widget /Rect [0 0 10 10] /P 3 0 R >>",
      kSignatureValue,
      "<< /T (Name) /FT /Tx /Parent 5 0 R /V (before) >>",
      kSignatureValue,
  };
  return pdf;
}

TEST(FieldWalk, LoopedTreeWithADirectKidReadsTheSameForEveryReader) {
  const Bytes before = pdf_from_objects(looped_form());
  HandWrittenPdf filled;
  filled.previous = before;
  filled.objects.resize(8);
  filled.objects[7] = "<< /T (Name) /FT /Tx /Parent 5 0 R /V (after) >>";
  const Bytes after = pdf_from_objects(filled);
  const auto doc = open_pdf(after);

  std::vector<std::string> fields;
  for (const fields::FormField& field : fields::all_form_fields(*doc)) fields.push_back(field.full_name);
  // Fields held by reference only, parents first, each once.
  EXPECT_EQ(fields, (std::vector<std::string>{"Top", "Top.Mid", "Top.Mid.Sig", "Top.Mid.Name"}));

  std::vector<std::string> signed_fields;
  for (const verify::SignatureField& field : verify::signature_fields(*doc)) signed_fields.push_back(field.field_name);
  EXPECT_EQ(signed_fields, (std::vector<std::string>{"Top.Mid.Sig", "Top.Direct"}));
  EXPECT_EQ(pdf::count_signatures(*doc), signed_fields.size());

  // The filled-in field is found below the loop: form filling, which an
  // uncertified document allows.
  const auto signed_doc = open_pdf(before);
  const verify::ModificationReport report = verify::analyse_changes(*signed_doc, *doc, std::nullopt, std::nullopt);
  ASSERT_EQ(report.changes.size(), 1u);
  EXPECT_EQ(report.changes[0].kind, "form_filling");
  EXPECT_EQ(report.changes[0].object, "8 0 R field 'Top.Mid.Name' /V");
  EXPECT_TRUE(report.allowed());
}

}  // namespace
}  // namespace ovlix
