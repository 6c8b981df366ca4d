// Signing PDF/A inputs: the appearance keeps to the declared part (every
// font embedded, no soft masks for part 1, a /CIDSet per font), the hidden
// widget of an invisible signature becomes printable, and the XMP
// identification stays as it was.
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <regex>
#include <string>
#include <vector>

#include "all_validators.h"
#include "api_support.h"
#include "pdf_fixture.h"
#include "test_support.h"

namespace ovlix::test {
namespace {

// The XMP identification of `part` (none for 0), as an attribute or as
// elements.
std::string identification(int part, bool as_attribute) {
  // Part 0 gives an empty text, and a search for an empty text succeeds in every string. A test
  // that looks for the identification in its output therefore has to use a part other than 0.
  if (part == 0) return "";
  const std::string head = "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"";
  if (as_attribute) return head + " pdfaid:part=\"" + std::to_string(part) + "\" pdfaid:conformance=\"B\"/>\n";
  return head + ">\n<pdfaid:part>" + std::to_string(part) +
         "</pdfaid:part>\n<pdfaid:conformance>B</pdfaid:conformance>\n</rdf:Description>\n";
}

// Assembles the packet around a producer entry that is there for every part, so a part 0 document
// still carries XMP and differs from the others just by the missing identification. The three
// escaped bytes in the begin attribute are the UTF-8 byte order mark.
std::string xmp_packet(int part, bool as_attribute) {
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
         "<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
         "<pdf:Producer>Test maker</pdf:Producer>\n</rdf:Description>\n" +
         identification(part, as_attribute) + "</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

// A one-page document whose /Info producer matches its XMP, which declares
// PDF/A `part` (none for 0).
Bytes pdfa_document(int part, bool as_attribute = false) {
  // The list order gives the object numbers, starting at 1: the catalog is 1, the XMP stream 5 and
  // the information dictionary 6. The references inside the texts and in the trailer entry count
  // on this order, so a new object belongs at the end.
  return pdf_from_objects(
      {"<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << >> >>",
       stream_object("", "0.9 g 72 600 200 100 re f"),
       stream_object("/Type /Metadata /Subtype /XML", xmp_packet(part, as_attribute)),
       "<< /Producer (Test maker) >>"},
      "/Info 6 0 R");
}

// Standard error is merged into the result, so a tool's complaint shows up in the text that a
// failing check prints.
std::string run_on(const Bytes& pdf, const std::string& command) {
  const std::string path = make_temp_dir() + "/in.pdf";
  write_file(path, pdf);
  return run_command(command + " '" + path + "' 2>&1").output;
}

// The "emb" column of every font pdffonts lists.
std::vector<std::string> embedded_column(const Bytes& pdf) {
  const std::string listing = run_on(pdf, "pdffonts");
  // A font row ends in three yes/no columns (emb, sub, uni) and the two numbers of the object ID.
  // For a row ending "yes no yes 12 0", group 1 is the first "yes". The heading and the dashed
  // rule do not match and drop out.
  static const std::regex row(R"((yes|no)\s+(yes|no)\s+(yes|no)\s+\d+\s+\d+\s*$)");
  std::vector<std::string> out;
  size_t start = 0;
  while (start < listing.size()) {
    const size_t end = listing.find('\n', start);
    // A last line without a newline is taken up to the end of the text, and the check below then
    // leaves the loop.
    const std::string line = listing.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::smatch match;
    if (std::regex_search(line, match, row)) out.push_back(match[1]);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// Relies on signing having appended to the input, so that everything past the input's length is
// new. Searches in the result then cannot be misled by names the input already had.
std::string update_of(const Bytes& signed_pdf, const Bytes& input) {
  return std::string(signed_pdf.begin() + static_cast<std::ptrdiff_t>(input.size()), signed_pdf.end());
}

// Decodes the stream's filters first, so a text search works whether or not the packet is stored
// compressed.
std::string metadata_text(const Bytes& pdf) {
  auto doc = open_pdf(pdf);
  const auto data = doc->getRoot().getKey("/Metadata").getStreamData(qpdf_dl_generalized);
  return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

struct PdfaCase {
  const char* label;
  int part;
  bool as_attribute;
  // Bare JSON members without braces or a leading comma, since they are pasted straight after the
  // comma that follows "rect".
  const char* members;  // appearance options
};

TEST(PdfaInput, VisibleSignatureKeepsThePart) {
  const PdfaCase cases[] = {
      {"part 1, logo and check mark", 1, false,
       R"("cn":"Jane Doe","reason":"Approved","always_check":true,"bg_color":"#eef4ff","border":true)"},
      {"part 1, name box, no text besides", 1, true, R"("image":"cn","cn":"Jane Doe")"},
      {"part 1, nothing but the logo", 1, false, R"("show_mark":false)"},
      {"part 3, logo and check mark", 3, true, R"("cn":"Jane Doe","always_check":true)"},
      {"part 3, Unicode name", 3, false, R"("cn":"Жанна Доу")"},
  };
  for (const PdfaCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Bytes input = pdfa_document(c.part, c.as_attribute);
    const std::string options =
        with_password(std::string(R"("page":1,"rect":[72,600,372,700],)") + c.members);
    const Call call = call_sign(input, signer_p12(), options);
    ASSERT_TRUE(call.ok()) << call.text();

    const std::vector<std::string> embedded = embedded_column(call.out);
    // Checked before the loop, because a loop over an empty list would pass without having looked
    // at a font.
    EXPECT_FALSE(embedded.empty()) << run_on(call.out, "pdffonts");
    for (const std::string& emb : embedded) EXPECT_EQ(emb, "yes") << run_on(call.out, "pdffonts");

    const std::string update = update_of(call.out, input);
    // Without a closing delimiter the search also catches longer names such as /Helvetica-Bold.
    EXPECT_EQ(update.find("/Helvetica"), std::string::npos);
    if (c.part == 1) {
      EXPECT_EQ(update.find("/SMask"), std::string::npos);
      EXPECT_NE(update.find("/CIDSet"), std::string::npos);
    } else {
      EXPECT_EQ(update.find("/CIDSet"), std::string::npos);
    }
    // The identification is the input's; only the producer is stamped.
    const std::string xmp = metadata_text(call.out);
    // The whole block is compared as text, so a switch between the attribute form and the element
    // form fails as much as a changed part number.
    EXPECT_NE(xmp.find(identification(c.part, c.as_attribute)), std::string::npos) << xmp;
    EXPECT_EQ(xmp.find("Test maker"), std::string::npos) << xmp;
    expect_all_validators_accept(call.out, 1);
  }
}

TEST(PdfaInput, PicturesOfPartOneAreOpaque) {
  // Part 3 keeps the soft masks of the built-in pictures; part 1 draws them
  // over the background, as pdfimages lists them.
  const std::string options = with_password(R"("page":1,"rect":[72,600,372,700],"always_check":true)");
  const Call part3 = call_sign(pdfa_document(3), signer_p12(), options);
  const Call part1 = call_sign(pdfa_document(1), signer_p12(), options);
  ASSERT_TRUE(part3.ok() && part1.ok()) << part3.text() << part1.text();
  const std::string masked = run_on(part3.out, "pdfimages -list");
  const std::string opaque = run_on(part1.out, "pdfimages -list");
  // pdfimages gives a soft mask a row of its own with the type "smask". The input page has no
  // pictures, so each row comes from the signature's appearance.
  EXPECT_NE(masked.find("smask"), std::string::npos) << masked;
  EXPECT_EQ(opaque.find("smask"), std::string::npos) << opaque;
  // Matches the columns width, height, colour, components, bits and encoding. Each pattern wants
  // an RGB picture with 3 components of 8 bits at its full pixel size, which shows that the
  // pictures are still drawn and were not dropped together with their masks.
  EXPECT_TRUE(std::regex_search(opaque, std::regex(R"(\s500\s+500\s+rgb\s+3\s+8\s+image\s)"))) << opaque;
  EXPECT_TRUE(std::regex_search(opaque, std::regex(R"(\s1024\s+1024\s+rgb\s+3\s+8\s+image\s)"))) << opaque;
}

TEST(PdfaInput, InvisibleSignatureWidgetIsPrinted) {
  struct FlagCase {
    int part;  // 0: no PDF/A
    // The expected annotation flags /F: 4 is the Print bit alone, 2 is the Hidden bit alone. PDF/A
    // wants Print set and Hidden clear, so parts 1 and 3 expect 4.
    int flags;
  };
  for (const FlagCase c : {FlagCase{1, 4}, FlagCase{3, 4}, FlagCase{0, 2}}) {
    SCOPED_TRACE(c.part);
    // An empty placements list asks for a signature without any visible appearance, hence no /AP
    // below.
    const Call call = call_sign(pdfa_document(c.part), signer_p12(), with_password(R"("placements":[])"));
    ASSERT_TRUE(call.ok()) << call.text();
    auto doc = open_pdf(call.out);
    // The input has no form, so the last field is the one that signing added.
    QPDFObjectHandle widget = form_fields(*doc).back();
    EXPECT_EQ(widget.getKey("/F").getIntValue(), c.flags);
    EXPECT_FALSE(widget.hasKey("/AP"));
    expect_all_validators_accept(call.out, 1);
  }
}

TEST(PdfaInput, OtherInputsKeepTheStandardFonts) {
  // The same document without a pdfaid:part property.
  const Call call = call_sign(pdfa_document(0), signer_p12(), with_password(R"("page":1,"cn":"Jane Doe")"));
  ASSERT_TRUE(call.ok()) << call.text();
  const std::string listing = run_on(call.out, "pdffonts");
  EXPECT_NE(listing.find("Helvetica-Bold"), std::string::npos) << listing;
  // Builds the input a second time, but update_of takes just its length from it.
  EXPECT_NE(update_of(call.out, pdfa_document(0)).find("/SMask"), std::string::npos);
}

}  // namespace
}  // namespace ovlix::test
