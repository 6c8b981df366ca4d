// What readers see of a signature's appearance, checked with the renderers
// themselves: MuPDF's text extraction of the drawn page gives the signer's
// name back in every script, pages turned by /Rotate show the text upright,
// the caller's own pictures and fonts are used, and every output still
// passes pdfsig and qpdf --check.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "api_support.h"
#include "pdf_checks.h"
#include "pdf_fixture.h"
#include "test_support.h"

namespace ovlix::test {
namespace {

using nlohmann::json;

// Takes three bytes at a time as one 24-bit number and writes it as four characters of six bits
// each, with "=" where the input has run out. The single byte "M" (0x4D) becomes the chunk
// 0x4D0000, whose first two groups are 19 and 16, so the result is "TQ==". Empty input gives an
// empty string.
std::string base64_encode(ByteView data) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < data.size(); i += 3) {
    // Bytes past the end count as zero bits, so the last partly filled group is still well
    // defined; the bounds are tested before each read.
    const uint32_t chunk = (uint32_t{data[i]} << 16) | (i + 1 < data.size() ? uint32_t{data[i + 1]} << 8 : 0) |
                           (i + 2 < data.size() ? uint32_t{data[i + 2]} : 0);
    out += kAlphabet[(chunk >> 18) & 63];
    out += kAlphabet[(chunk >> 12) & 63];
    out += i + 1 < data.size() ? kAlphabet[(chunk >> 6) & 63] : '=';
    out += i + 2 < data.size() ? kAlphabet[chunk & 63] : '=';
  }
  return out;
}

// The file is read on the first call and kept for the whole run. The reference stays valid until
// the program ends, which rotated_sample relies on.
const Bytes& sample_pdf() {
  static const Bytes pdf = read_file(std::string(OVLIX_SOURCE_DIR) + "/samples/sample.pdf");
  return pdf;
}

// Sign options for a visible signature on page 1 with the given members.
std::string visible(json members) {
  json doc = json::parse(with_password());
  doc["page"] = 1;
  doc["rect"] = {50, 600, 350, 700};
  // The caller's members go in last, so they can replace the defaults above: the form test passes
  // its own rect this way.
  for (auto& [key, value] : members.items()) doc[key] = value;
  return doc.dump();
}

// The output of a command run on the bytes written to a temporary file.
std::string run_on(const Bytes& pdf, const std::string& command_before_file,
                   const std::string& after_file = "") {
  const std::string path = make_temp_dir() + "/signed.pdf";
  write_file(path, pdf);
  // Arguments that must follow the file name, such as mutool's page number, go in after_file.
  // Error output is dropped so that warnings cannot mix with the text the tests search. The exit
  // code is not looked at: a tool that fails shows up as missing text in the caller's check.
  const CommandResult result = run_command(command_before_file + " '" + path + "' " + after_file + " 2>/dev/null");
  return result.output;
}

// Draws page 1 only, as plain text on standard output.
std::string mutool_text(const Bytes& pdf) { return run_on(pdf, "mutool draw -F txt -o -", "1"); }

// Signs the sample and reports a failure without ending the test. The caller then gets empty
// bytes, so its own checks on the output run on and fail too.
Bytes sign_ok(const std::string& options) {
  const Call call = call_sign(sample_pdf(), signer_p12(), options);
  EXPECT_TRUE(call.ok()) << call.text();
  return call.ok() ? call.out : Bytes{};
}

// Asks two independent tools: qpdf judges the file's structure by its exit code, and the pdfsig
// report is judged on the last signature. Each failure prints the output of the tool concerned.
void expect_valid(const Bytes& pdf) {
  const PdfCheck check = check_pdf(pdf);
  EXPECT_EQ(check.qpdf_exit, 0) << check.qpdf_output;
  EXPECT_TRUE(last_signature_valid_and_total(check)) << check.pdfsig_output;
}

// The name goes in through the options in logical order; extracted is compared with what comes
// back from the page, and the two differ just for the right-to-left scripts.
struct NameCase {
  const char* label;
  const char* name;
  const char* extracted;  // as MuPDF draws it: right-to-left text in visual order
};

// The name drawn in each script comes back from the rendered page.
TEST(AppearanceRender, NamesInEveryScriptAreDrawnAndExtracted) {
  const NameCase cases[] = {
      {"Latin accents", "Zoë Ångström-Müller", "Zoë Ångström-Müller"},
      {"Greek", "Γιώργος Παπαδόπουλος", "Γιώργος Παπαδόπουλος"},
      {"Cyrillic", "Иван Петров", "Иван Петров"},
      {"Chinese", "张伟", "张伟"},
      {"Japanese", "山田太郎", "山田太郎"},
      {"Arabic", "محمد علي", "يلع دمحم"},
      {"Hebrew", "דוד כהן", "ןהכ דוד"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Bytes signed_pdf = sign_ok(visible({{"cn", c.name}}));
    EXPECT_NE(mutool_text(signed_pdf).find(c.extracted), std::string::npos) << mutool_text(signed_pdf);
    expect_valid(signed_pdf);
  }
}

// Covers three ways through the option: "fail" stops the signing and names the code point, leaving
// the option out puts "?" in place of the character, and an unknown value is refused with the
// accepted ones listed.
TEST(AppearanceRender, MissingGlyphsFailOrBecomeQuestionMarks) {
  // U+0378 is unassigned: no font has it.
  const Call failed = call_sign(sample_pdf(), signer_p12(), visible({{"cn", "A\u0378B"}, {"missing_glyphs", "fail"}}));
  EXPECT_EQ(failed.status, OVLIX_ERROR);
  EXPECT_EQ(failed.text(), "missing glyphs: no font covers U+0378 '\u0378'");

  const Bytes replaced = sign_ok(visible({{"cn", "A\u0378B"}}));
  EXPECT_NE(mutool_text(replaced).find("A?B"), std::string::npos) << mutool_text(replaced);

  const Call wrong = call_sign(sample_pdf(), signer_p12(), visible({{"cn", "x"}, {"missing_glyphs", "skip"}}));
  EXPECT_EQ(wrong.text(), "missing_glyphs: expected \"replace\" or \"fail\", got \"skip\"");
}

TEST(AppearanceRender, FontDataChoosesTheFont) {
  const Bytes serif = read_file("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf");
  const Bytes signed_pdf = sign_ok(visible({{"cn", "Plain Name"}, {"font_data", base64_encode(serif)}}));
  // An embedded subset is listed with a tag and "+" before the font's name. The "+" shows that a
  // subset was embedded, and the space after the name keeps out longer names such as a bold
  // variant.
  EXPECT_NE(run_on(signed_pdf, "pdffonts").find("+DejaVuSerif "), std::string::npos) << run_on(signed_pdf, "pdffonts");
  EXPECT_NE(mutool_text(signed_pdf).find("Plain Name"), std::string::npos);
  expect_valid(signed_pdf);

  // The text is encoded properly, so that base64 decoding succeeds and the font check itself has
  // to refuse it.
  const Call bad = call_sign(sample_pdf(), signer_p12(),
                             visible({{"cn", "x"}, {"font_data", base64_encode(as_bytes(std::string_view("not a font")))}}));
  EXPECT_EQ(bad.text(), "font_data: not a TrueType or OpenType font");
}

// The sample with page 1 turned by `degrees`.
Bytes rotated_sample(int degrees) {
  QPDF pdf;
  // QPDF reads from this memory for as long as the object lives and does not copy it, so the bytes
  // must outlive pdf.
  pdf.processMemoryFile("sample", reinterpret_cast<const char*>(sample_pdf().data()), sample_pdf().size());
  QPDFObjectHandle page = pdf.getAllPages().at(0);
  // Set on the page itself, where it takes precedence over a value inherited from the page tree.
  page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(degrees));
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.write();
  const auto buffer = writer.getBufferSharedPointer();
  // The bytes are copied out, because the buffer belongs to the shared pointer and goes away with
  // it.
  return Bytes(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
}

// MuPDF's direction of the line that holds `text`, in device space ("1 0"
// reads left to right, upright).
std::string line_direction(const Bytes& pdf, const std::string& text) {
  // The structured text has one element per line with a dir attribute, and one element per
  // character inside it. The loop rebuilds each line's text from its characters, since the
  // searched text does not stand in the output in one piece. The result is empty when no line
  // holds the text; if several do, the last one counts.
  const std::string stext = run_on(pdf, "mutool draw -F stext -o -", "1");
  std::string direction;
  size_t at = 0;
  while ((at = stext.find("<line ", at)) != std::string::npos) {
    const size_t end = stext.find("</line>", at);
    const std::string line = stext.substr(at, end - at);
    std::string chars;
    std::smatch match;
    // The iterator keeps a pointer to the pattern, so the pattern must not be a temporary. Being
    // static, it is also compiled just once.
    static const std::regex char_pattern("c=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(line.begin(), line.end(), char_pattern);
         it != std::sregex_iterator(); ++it) {
      chars += (*it)[1];
    }
    if (chars.find(text) != std::string::npos && std::regex_search(line, match, std::regex("dir=\"([^\"]*)\""))) {
      direction = match[1];
    }
    // Moves on to the end of this line. With no closing tag, at becomes npos, the next search
    // finds nothing and the loop ends.
    at = end;
  }
  return direction;
}

// Device space is the page after its /Rotate has been applied. Getting "1 0" for all four angles
// therefore means the appearance is turned against the page; 0 is the plain case to compare with.
TEST(AppearanceRender, TurnedPagesShowTheAppearanceUpright) {
  for (int degrees : {0, 90, 180, 270}) {
    SCOPED_TRACE(degrees);
    const Call call = call_sign(rotated_sample(degrees), signer_p12(), visible({{"cn", "Upright Name"}}));
    ASSERT_TRUE(call.ok()) << call.text();
    EXPECT_EQ(line_direction(call.out, "Upright"), "1 0");
    expect_valid(call.out);
  }
}

// A PNG with alpha and thin lines, and a JPEG, made by Pillow.
Bytes make_picture(const std::string& format) {
  const std::string path = make_temp_dir() + "/picture." + format;
  // The script is passed to the shell inside double quotes, so it may use only single quotes
  // itself. JPEG has no alpha channel, hence the conversion to RGB for anything but "png". A
  // failed run gives empty bytes, which the caller takes to mean that Pillow is not there.
  const std::string script =
      "from PIL import Image, ImageDraw\n"
      "im = Image.new('RGBA', (120, 60), (0, 0, 0, 0))\n"
      "d = ImageDraw.Draw(im)\n"
      "for x in range(0, 120, 6): d.line([(x, 0), (x, 59)], fill=(200, 0, 0, 255), width=1)\n"
      "im = im if '" + format + "' == 'png' else im.convert('RGB')\n"
      "im.save('" + path + "')\n";
  const CommandResult made = run_command("/usr/bin/python3 -c \"" + script + "\" 2>&1");
  if (made.exit_code != 0) return {};
  return read_file(path);
}

TEST(AppearanceRender, UserPicturesAreDrawn) {
  const Bytes png = make_picture("png");
  const Bytes jpeg = make_picture("jpg");
  if (png.empty() || jpeg.empty()) {
    // scripts/install-deps.sh installs it (python3-pil).
    if (shared_folder_required()) FAIL() << "Pillow is not available (OVLIX_REQUIRE_SHARED=1)";
    GTEST_SKIP() << "Pillow is not available";
  }

  // A PNG keeps its pixels (Flate) with its alpha as a soft mask.
  const Bytes with_png = sign_ok(visible({{"cn", "Logo"}, {"image_data", base64_encode(png)}}));
  const std::string png_list = run_on(with_png, "pdfimages -list");
  // The columns are width, height, colour, components, bits per component and encoding: "image"
  // means stored as pixels, "jpeg" in the check below means the JPEG coding was kept.
  EXPECT_TRUE(std::regex_search(png_list, std::regex(R"(\s120\s+60\s+rgb\s+3\s+8\s+image\s)"))) << png_list;
  EXPECT_TRUE(std::regex_search(png_list, std::regex(R"(smask\s+120\s+60\s+gray)"))) << png_list;
  expect_valid(with_png);

  const Bytes with_jpeg = sign_ok(visible({{"cn", "Logo"}, {"image_data", base64_encode(jpeg)}}));
  const std::string jpeg_list = run_on(with_jpeg, "pdfimages -list");
  EXPECT_TRUE(std::regex_search(jpeg_list, std::regex(R"(\s120\s+60\s+rgb\s+3\s+8\s+jpeg\s)"))) << jpeg_list;
  expect_valid(with_jpeg);

  // Valid base64 with the start of a GIF, so the refusal comes from the check of the picture
  // format and not from decoding.
  const Call bad = call_sign(sample_pdf(), signer_p12(),
                             visible({{"image_data", base64_encode(as_bytes(std::string_view("GIF89a...")))}}));
  EXPECT_EQ(bad.text(), "image_data: not a PNG or JPEG file");
  const Call not_base64 = call_sign(sample_pdf(), signer_p12(), visible({{"image_data", "***"}}));
  EXPECT_EQ(not_base64.status, OVLIX_ERROR);
  // Only the start of the message is fixed here; what follows is the decoder's own detail.
  EXPECT_EQ(not_base64.text().rfind("image_data: not base64: ", 0), 0u) << not_base64.text();
}

// A one-page form whose text field has a value but no appearance and whose
// /AcroForm says /NeedAppearances true.
Bytes form_needing_appearances() {
  // The objects refer to each other by their position in this list, starting at 1, so a new one
  // belongs at the end. The /Length of 38 counts the content stream up to and including the
  // newline after ET and must follow any change to that text.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /NeedAppearances true "
      "/DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 6 0 R >> >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 6 0 R >> >> /Annots [5 0 R] >>",
      "<< /Length 38 >>\nstream\nBT /F1 24 Tf 72 720 Td (A form) Tj ET\n\nendstream",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Filled in) /DA (/Helv 12 Tf 0 g) "
      "/Rect [72 650 300 680] /P 3 0 R /F 4 >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  };
  return pdf_from_objects(objects);
}

TEST(AppearanceRender, SignatureShowsOnFormsThatNeedAppearances) {
  const Bytes form = form_needing_appearances();
  json members = {{"cn", "Jane Doe"}, {"rect", {72, 500, 372, 600}}};
  const Call call = call_sign(form, signer_p12(), visible(members));
  ASSERT_TRUE(call.ok()) << call.text();
  // Text extraction alone would not show that anything was painted, so dark pixels are counted in
  // the signature's rectangle.
  EXPECT_GT(dark_pixels(call.out, 72, 500, 372, 600), 200u);
  // The text field is drawn as before.
  EXPECT_EQ(dark_pixels(call.out, 72, 650, 300, 680), dark_pixels(form, 72, 650, 300, 680));
  // Keeps the comparison above from passing on two blank fields: the value must already be visible
  // in the unsigned form.
  EXPECT_GT(dark_pixels(form, 72, 650, 300, 680), 20u);
  expect_valid(call.out);
  EXPECT_NE(mutool_text(call.out).find("Jane Doe"), std::string::npos);
}

}  // namespace
}  // namespace ovlix::test
