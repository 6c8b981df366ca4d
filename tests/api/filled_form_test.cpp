// Signing a filled form visibly whose fields rely on /NeedAppearances true
// (empty "/Tx BMC EMC" appearances, as LibreOffice writes them): the values
// still show after the update turns the flag off, except where an earlier
// signature forbids the change.
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <string>
#include <vector>

#include "all_validators.h"
#include "api_support.h"
#include "pdf_checks.h"
#include "pdf_fixture.h"
#include "test_support.h"

namespace ovlix::test {
namespace {

std::string empty_appearance(bool with_resources) {
  return stream_object(std::string("/Type /XObject /Subtype /Form /BBox [0 0 200 24]") +
                           (with_resources ? " /Resources << /Font << /F1 4 0 R >> >>" : ""),
                       "/Tx BMC\nEMC");
}

std::string text_widget(const std::string& entries, int rect_y, int appearance) {
  return "<< /Type /Annot /Subtype /Widget " + entries + " /DA (/F1 12 Tf 0 g) /Rect [72 " +
         std::to_string(rect_y) + " 272 " + std::to_string(rect_y + 24) + "] /P 3 0 R /F 4 /AP << /N " +
         std::to_string(appearance) + " 0 R >> >>";
}

// Fields, top to bottom: first (Alice), last (Smith), colour (combo box,
// Green), note (Zoë, not ASCII), kept (an appearance that shows "Kept"),
// and city (Paris) with two widgets at the right, one without appearance.
struct FormField {
  const char* name;
  int object;  // the widget (or the field's second widget)
  int x1, y1;
};
constexpr FormField kFirst{"first", 5, 72, 700}, kLast{"last", 7, 72, 660}, kColour{"colour", 9, 72, 620},
    kNote{"note", 11, 72, 580}, kKept{"kept", 13, 72, 540}, kCityTop{"city", 16, 300, 700},
    kCityBottom{"city", 17, 300, 660};

Bytes libreoffice_form() {
  return pdf_from_objects({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 7 0 R 9 0 R 11 0 R 13 0 R 15 0 R] "
      "/NeedAppearances true /DA (/F1 0 Tf 0 g) /DR << /Font << /F1 4 0 R >> >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> "
      "/Annots [5 0 R 7 0 R 9 0 R 11 0 R 13 0 R 16 0 R 17 0 R] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      text_widget("/FT /Tx /T (first) /V (Alice)", 700, 6),
      empty_appearance(true),
      text_widget("/FT /Tx /T (last) /V (Smith)", 660, 8),
      empty_appearance(false),
      text_widget("/FT /Ch /Ff 131072 /T (colour) /Opt [(Red) (Green) (Blue)] /V (Green)", 620, 10),
      empty_appearance(true),
      text_widget("/FT /Tx /T (note) /V <FEFF005A006F00EB>", 580, 12),
      empty_appearance(true),
      text_widget("/FT /Tx /T (kept) /V (Kept)", 540, 14),
      stream_object("/Type /XObject /Subtype /Form /BBox [0 0 200 24] /Resources << /Font << /F1 4 0 R >> >>",
                    "/Tx BMC\nBT /F1 12 Tf 2 6 Td (Kept) Tj ET\nEMC"),
      "<< /FT /Tx /T (city) /V (Paris) /DA (/F1 12 Tf 0 g) /Kids [16 0 R 17 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 15 0 R /Rect [300 700 500 724] /P 3 0 R /F 4 >>",
      "<< /Type /Annot /Subtype /Widget /Parent 15 0 R /Rect [300 660 500 684] /P 3 0 R /F 4 "
      "/AP << /N 18 0 R >> >>",
      empty_appearance(false),
  });
}

const std::string kVisible = R"("page":1,"rect":[300,520,560,620],"cn":"Jane Doe")";

size_t dark_in(const Bytes& pdf, const FormField& field) {
  return dark_pixels(pdf, field.x1, field.y1, field.x1 + 200, field.y1 + 24);
}

std::string mutool_text(const Bytes& pdf) {
  const std::string path = make_temp_dir() + "/signed.pdf";
  write_file(path, pdf);
  return run_command("mutool draw -F txt -o - '" + path + "' 1 2>/dev/null").output;
}

QPDFObjGen normal_appearance(QPDF& doc, int widget) {
  return doc.getObjectByID(widget, 0).getKey("/AP").getKey("/N").getObjGen();
}

TEST(FilledForm, ValuesShowAfterAVisibleSignature) {
  const Bytes form = libreoffice_form();
  const Call call = call_sign(form, signer_p12(), with_password(kVisible));
  ASSERT_TRUE(call.ok()) << call.text();

  // poppler draws every value, as it did while the flag was true.
  for (const FormField& field : {kFirst, kLast, kColour, kKept, kCityTop, kCityBottom}) {
    SCOPED_TRACE(std::string(field.name) + " " + std::to_string(field.object));
    EXPECT_GT(dark_in(form, field), 20u);
    EXPECT_GT(dark_in(call.out, field), 20u);
  }
  // MuPDF too.
  const std::string text = mutool_text(call.out);
  for (const char* value : {"Alice", "Smith", "Green", "Kept", "Paris", "Jane Doe"}) {
    EXPECT_NE(text.find(value), std::string::npos) << value << " in:\n" << text;
  }

  auto doc = open_pdf(call.out);
  EXPECT_FALSE(doc->getRoot().getKey("/AcroForm").getKey("/NeedAppearances").getBoolValue());
  // Redrawn fields point at new objects of the update; the note (not ASCII)
  // and the field that showed its value keep theirs.
  const int input_objects = 18;
  for (int widget : {kFirst.object, kLast.object, kColour.object, kCityTop.object, kCityBottom.object}) {
    EXPECT_GT(normal_appearance(*doc, widget).getObj(), input_objects) << widget;
  }
  EXPECT_EQ(normal_appearance(*doc, kNote.object), QPDFObjGen(12, 0));
  EXPECT_EQ(normal_appearance(*doc, kKept.object), QPDFObjGen(14, 0));
  expect_all_validators_accept(call.out, 1);
}

TEST(FilledForm, FieldsLockedByAnEarlierSignatureKeepTheirAppearance) {
  // An invisible first signature locks "first" and leaves the flag true.
  const Call first = call_sign(libreoffice_form(), signer_p12(),
                               with_password(R"("placements":[],"lock_fields":["first"])"));
  ASSERT_TRUE(first.ok()) << first.text();
  const Call second = call_sign(first.out, signer_p12(), with_password(kVisible));
  ASSERT_TRUE(second.ok()) << second.text();

  auto doc = open_pdf(second.out);
  EXPECT_EQ(normal_appearance(*doc, kFirst.object), QPDFObjGen(6, 0));
  // Widgets that are not fields of their own are left to the viewers in a
  // signed document: validators would count their change against it.
  EXPECT_EQ(normal_appearance(*doc, kCityBottom.object), QPDFObjGen(18, 0));
  EXPECT_GT(normal_appearance(*doc, kLast.object).getObj(), 18);
  EXPECT_GT(dark_in(second.out, kLast), 20u);
  // pyHanko is left out: it reports the first signature's lock as broken
  // by any visible signature after it, whether fields are redrawn or not.
  const PdfCheck check = check_pdf(second.out);
  EXPECT_EQ(check.qpdf_exit, 0) << check.qpdf_output;
  ASSERT_EQ(check.signatures.size(), 2u) << check.pdfsig_output;
  for (const SignatureReport& s : check.signatures) EXPECT_EQ(s.validation, "Signature is Valid.");
  EXPECT_TRUE(mutool_check(second.out).all_digests_ok());
}

}  // namespace
}  // namespace ovlix::test
