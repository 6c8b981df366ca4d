// Inputs whose object structure other writers make and we must carry
// through an update: objects of a generation above 0, pages held directly
// in a /Kids array, and pages too small for the default placement. Every
// output is checked with qpdf --check, pdfsig, mutool and pyHanko's
// validator; every refusal by its exact message.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "all_validators.h"
#include "api_support.h"
#include "pdf_checks.h"
#include "pdf_fixture.h"

namespace ovlix::test {
namespace {

using Json = nlohmann::json;

// The content of every page: object 4 of each fixture.
std::string content_stream() {
  const std::string drawing = "0 0 1 rg 20 20 100 60 re f";
  return "<< /Length " + std::to_string(drawing.size()) + " >>\nstream\n" + drawing + "\nendstream";
}

std::string page_dict(const std::string& parent, const std::string& box = "/MediaBox [0 0 612 792]") {
  return "<< /Type /Page" + (parent.empty() ? "" : " /Parent " + parent) + " " + box +
         " /Contents 4 0 R /Resources << >> >>";
}

Bytes signed_or_fail(const Bytes& pdf, const std::string& members) {
  const Call call = call_sign(pdf, signer_p12(), with_password(members));
  EXPECT_TRUE(call.ok()) << members << ": " << call.text();
  return call.out;
}

Json info_of(const Bytes& pdf) {
  const Call call = take_call([&](uint8_t** out, size_t* len) {
    return ovlix_document_info(pdf.data(), pdf.size(), "{}", out, len);
  });
  EXPECT_TRUE(call.ok()) << call.text();
  return call.ok() ? Json::parse(call.text()) : Json();
}

// The pages (1-based) of the widgets of the form field `name`.
std::vector<int> widget_pages(const Bytes& pdf, const std::string& name) {
  std::vector<int> pages;
  const Json info = info_of(pdf);
  for (const Json& field : info["form"]["fields"]) {
    if (field["name"] != name) continue;
    for (const Json& widget : field["widgets"]) pages.push_back(widget["page"].is_number() ? widget["page"].get<int>() : 0);
  }
  return pages;
}

// Every widget of the last field sits in its page's /Annots and points back
// at that page; no other object gained an /Annots entry.
void expect_widgets_on_their_pages(const Bytes& pdf) {
  auto doc = open_pdf(pdf);
  QPDFObjectHandle field = form_fields(*doc).back();
  std::vector<QPDFObjectHandle> widgets =
      field.hasKey("/Kids") ? field.getKey("/Kids").getArrayAsVector() : std::vector<QPDFObjectHandle>{field};
  for (QPDFObjectHandle widget : widgets) {
    QPDFObjectHandle page = widget.getKey("/P");
    ASSERT_TRUE(page.isDictionary());
    EXPECT_TRUE(page.getKey("/Type").isNameAndEquals("/Page")) << page.unparse();
    bool listed = false;
    for (QPDFObjectHandle annot : page.getKey("/Annots").aitems()) listed = listed || annot.getObjGen() == widget.getObjGen();
    EXPECT_TRUE(listed) << "widget " << widget.unparse() << " not in /Annots of " << page.unparse();
  }
  QPDFObjectHandle sig = widgets.front().hasKey("/V") ? widgets.front().getKey("/V") : field.getKey("/V");
  EXPECT_FALSE(sig.hasKey("/Annots"));
}

// ---- Objects of a generation above 0 ----

// The catalog is object 1 of generation 9, the page 3 5, the form 5 3 and
// the information dictionary 6 7: a first revision frees those numbers with
// these next generations (so that strict readers accept the reuse), an
// update uses them.
Bytes generation_nine_catalog(bool xref_stream) {
  const std::map<int, int> generations = {{1, 9}, {3, 5}, {5, 3}, {6, 7}};
  HandWrittenPdf first;
  first.objects = {"free", "<< /Type /Pages /Kids [8 0 R] /Count 1 >>", "free", content_stream(), "free", "free",
                   "<< /Type /Catalog /Pages 2 0 R >>", page_dict("2 0 R")};
  first.generations = generations;
  first.trailer_entries = "/Root 7 0 R";
  first.xref_stream = xref_stream;
  HandWrittenPdf reuse;
  reuse.objects = {"<< /Type /Catalog /Pages 2 0 R /AcroForm 5 3 R >>",
                   "<< /Type /Pages /Kids [3 5 R] /Count 1 >>",
                   page_dict("2 0 R"),
                   "",
                   "<< /Fields [] >>",
                   "<< /Producer (Hand) >>",
                   "",
                   ""};
  // Sizes never shrink, and each cross-reference stream takes its own number.
  if (xref_stream) reuse.objects.push_back("");
  reuse.generations = generations;
  reuse.trailer_entries = "/Info 6 7 R";
  reuse.xref_stream = xref_stream;
  reuse.previous = pdf_from_objects(first);
  return pdf_from_objects(reuse);
}

size_t signatures_verify_finds(const Bytes& pdf) {
  const Call call = take_call([&](uint8_t** out, size_t* len) { return ovlix_verify(pdf.data(), pdf.size(), "{}", out, len); });
  EXPECT_TRUE(call.ok()) << call.text();
  return call.ok() ? Json::parse(call.text())["signatures"].size() : 0;
}

TEST(PageStructure, ObjectsKeepTheirGenerationInTheUpdatesCrossReferences) {
  for (const bool xref_stream : {false, true}) {
    SCOPED_TRACE(xref_stream ? "cross-reference stream" : "classic table");
    const Bytes input = generation_nine_catalog(xref_stream);
    ASSERT_EQ(check_pdf(input).qpdf_exit, 0) << check_pdf(input).qpdf_output;
    // The update rewrites the catalog, the form, page 1 and the information
    // dictionary, each of its own generation; a second signature rewrites
    // them again on top of the first update.
    const Bytes once = signed_or_fail(input, "");
    expect_all_validators_accept(once, 1);
    EXPECT_EQ(signatures_verify_finds(once), 1u);
    const Bytes twice = signed_or_fail(once, "\"placements\": []");
    expect_all_validators_accept(twice, 2);
    EXPECT_EQ(signatures_verify_finds(twice), 2u);
    EXPECT_EQ(widget_pages(twice, "Ovlix_1"), std::vector<int>{1});
  }
}

// ---- Pages held directly in /Kids ----

// Page 2 is a dictionary inside the root's /Kids.
Bytes direct_second_page() {
  return pdf_from_objects({"<< /Type /Catalog /Pages 2 0 R >>",
                           "<< /Type /Pages /Kids [3 0 R " + page_dict("2 0 R") + "] /Count 2 >>",
                           page_dict("2 0 R"), content_stream()});
}

// Page 1 is a dictionary inside the root's /Kids.
Bytes direct_first_page() {
  return pdf_from_objects({"<< /Type /Catalog /Pages 2 0 R >>",
                           "<< /Type /Pages /Kids [" + page_dict("2 0 R") + " 3 0 R] /Count 2 >>",
                           page_dict("2 0 R"), content_stream()});
}

// Pages 2 and 3 sit below a page-tree node that is itself a dictionary
// inside the root's /Kids; page 2 is direct there too, page 3 an object.
Bytes direct_intermediate_node() {
  return pdf_from_objects({"<< /Type /Catalog /Pages 2 0 R >>",
                           "<< /Type /Pages /Kids [3 0 R << /Type /Pages /Parent 2 0 R /Kids [" + page_dict("") +
                               " 5 0 R] /Count 2 >>] /Count 3 >>",
                           page_dict("2 0 R"), content_stream(), page_dict("2 0 R")});
}

TEST(PageStructure, ADirectPageGetsAnObjectOfItsOwn) {
  struct Case {
    const char* what;
    Bytes input;
    std::string members;
    std::vector<int> pages;
    size_t page_count;
    size_t pdfsig_entries;  // pdfsig lists each widget that carries the signature
  };
  const std::vector<Case> cases = {
      {"visible on a direct page", direct_second_page(), "\"page\": 2", {2}, 2, 1},
      {"invisible on a direct page 1", direct_first_page(), "\"placements\": []", {1}, 2, 1},
      {"below a direct node", direct_intermediate_node(),
       "\"placements\": [[2, [300, 55, 575, 175]], [3, [300, 55, 575, 175]]]", {2, 3}, 3, 2},
      {"a field per placement, direct page and object page", direct_second_page(),
       "\"mode\": \"multi\", \"placements\": [[2, [300, 55, 575, 175]], [1, [300, 55, 575, 175]]]", {2}, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes out = signed_or_fail(c.input, c.members);
    ASSERT_FALSE(out.empty());
    expect_all_validators_accept(out, c.pdfsig_entries);
    expect_widgets_on_their_pages(out);
    const std::string field = c.members.find("multi") != std::string::npos ? "Ovlix_1_1" : "Ovlix_1";
    EXPECT_EQ(widget_pages(out, field), c.pages);
    EXPECT_EQ(info_of(out)["pages"].size(), c.page_count);
  }
}

TEST(PageStructure, EmptyFieldsOnADirectPage) {
  const Bytes out = call_prepare_fields(direct_second_page(), "{\"page\": 2}").out;
  const PdfCheck check = check_pdf(out);
  EXPECT_EQ(check.qpdf_exit, 0) << check.qpdf_output;
  EXPECT_EQ(widget_pages(out, "Ovlix_1"), (std::vector<int>{2}));
  // The field can then be signed, and the signature is valid everywhere.
  const Call signed_field = call_sign_field(out, signer_p12(), with_password());
  ASSERT_TRUE(signed_field.ok()) << signed_field.text();
  expect_all_validators_accept(signed_field.out, 1);
}

TEST(PageStructure, UnderSignaturesADirectPageIsRefused) {
  // Page 1 is an object, so the first signature changes no page tree; the
  // second would have to give page 2 an object of its own.
  const Bytes signed_once = signed_or_fail(direct_second_page(), "");
  // The page tree keeps its direct page, which qpdf warns about and
  // pyHanko refuses; pdfsig reads it.
  EXPECT_TRUE(last_signature_valid_and_total(check_pdf(signed_once)));
  const Call visible = call_sign(signed_once, signer_p12(), with_password("\"page\": 2"));
  EXPECT_FALSE(visible.ok());
  EXPECT_EQ(visible.text(),
            "page 2 is held directly in the page tree; giving it an object of its own would change the page "
            "tree the existing signatures cover");
  const Call fields = call_prepare_fields(signed_once, "{\"page\": 2}");
  EXPECT_EQ(fields.text(), visible.text());

  const Bytes signed_on_two = signed_or_fail(direct_first_page(), "\"page\": 2");
  const Call invisible = call_sign(signed_on_two, signer_p12(), with_password("\"placements\": []"));
  EXPECT_EQ(invisible.text(),
            "page 1 is held directly in the page tree; giving it an object of its own would change the page "
            "tree the existing signatures cover");
  // Signing a page that is an object still works.
  const PdfCheck twice = check_pdf(signed_or_fail(signed_on_two, "\"page\": 2"));
  ASSERT_EQ(twice.signatures.size(), 2u) << twice.pdfsig_output;
  for (const SignatureReport& s : twice.signatures) EXPECT_EQ(s.validation, "Signature is Valid.");
}

// ---- Placements off the page ----

Bytes one_page(const std::string& pages_entries, const std::string& page_box) {
  return pdf_from_objects({"<< /Type /Catalog /Pages 2 0 R >>",
                           "<< /Type /Pages /Kids [3 0 R] /Count 1 " + pages_entries + " >>",
                           page_dict("2 0 R", page_box), content_stream()});
}

TEST(PageStructure, APlacementWhollyOffItsPageIsRefused) {
  const Bytes tiny = one_page("", "/MediaBox [0 0 300 144]");
  const Bytes inherited_crop = one_page("/MediaBox [0 0 612 792] /CropBox [0 0 300 144]", "");
  const Bytes fractional = one_page("", "/MediaBox [0 0 612 792] /CropBox [300.25 144 0.5 0]");
  struct Case {
    const Bytes& input;
    std::string members;
    std::string message;
  };
  const std::vector<Case> cases = {
      {tiny, "", "placement 1 lies outside page 1 (crop box [0 0 300 144])"},
      {tiny, "\"rect\": [575, 175, 300, 55]", "placement 1 lies outside page 1 (crop box [0 0 300 144])"},
      // Touching the edge covers no area.
      {tiny, "\"placements\": [[1, [10, 10, 100, 60]], [1, [300, 0, 400, 144]]]",
       "placement 2 lies outside page 1 (crop box [0 0 300 144])"},
      {inherited_crop, "\"rect\": [400, 400, 500, 500]", "placement 1 lies outside page 1 (crop box [0 0 300 144])"},
      {fractional, "\"rect\": [-50, 10, 0, 100]", "placement 1 lies outside page 1 (crop box [0.5 0 300.25 144])"},
      {tiny, "\"page\": 2", "page 2 not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    EXPECT_EQ(call_sign(c.input, signer_p12(), with_password(c.members)).text(), c.message);
    EXPECT_EQ(call_prepare_fields(c.input, "{" + c.members + "}").text(), c.message);
  }
}

TEST(PageStructure, PlacementsPartlyOnThePageAndInvisibleSignaturesStayAllowed) {
  const Bytes tiny = one_page("", "/MediaBox [0 0 300 144]");
  for (const std::string members : {"\"rect\": [250, 100, 400, 200]", "\"placements\": []"}) {
    SCOPED_TRACE(members);
    expect_all_validators_accept(signed_or_fail(tiny, members), 1);
    const Call fields = call_prepare_fields(tiny, "{" + members + "}");
    ASSERT_TRUE(fields.ok()) << fields.text();
    EXPECT_EQ(check_pdf(fields.out).qpdf_exit, 0);
  }
}

}  // namespace
}  // namespace ovlix::test
