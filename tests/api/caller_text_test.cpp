// Caller texts that look like the file's own structure: placeholders, a
// header, broken string syntax, non-ASCII. Each goes into every text a
// signature carries; the signature must come out valid over the whole file
// and the text exactly as given.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api_support.h"
#include "pdf_checks.h"
#include "pdf_fixture.h"
#include "test_support.h"

namespace ovlix::test {
namespace {

const char* const kHostileTexts[] = {
    "%PDF-1.7",
    "/ByteRange [ ]",
    "/Contents <00>",
    "/ByteRange [0 9999999999 9999999999 9999999999] /Contents <0000000000>",
    "per /ByteRange policy",
    "unbalanced ( parenthesis",
    "closing ) first",
    "back\\slash \\) escaped",
    "Zoë Ж 漢字 %PDF-1.4",
};

// Where a text goes: the option key, and how to read it back from the
// signature's field (nothing: only the validity is checked).
struct Target {
  const char* key;
  std::string (*read_back)(QPDFObjectHandle field);
};

std::string sig_text(QPDFObjectHandle field, const char* key) {
  return field.getKey("/V").getKey(key).getUTF8Value();
}

const Target kTargets[] = {
    {"reason", [](QPDFObjectHandle f) { return sig_text(f, "/Reason"); }},
    {"location", [](QPDFObjectHandle f) { return sig_text(f, "/Location"); }},
    {"signer_name", [](QPDFObjectHandle f) { return sig_text(f, "/Name"); }},
    {"field_name", [](QPDFObjectHandle f) { return f.getKey("/T").getUTF8Value(); }},
    {"text", nullptr},  // a line of the visible appearance
    {"cn", nullptr},    // the name in the visible appearance
};

TEST(CallerText, SignsValidlyAndRoundTripsInEveryText) {
  const Bytes input = make_pdf({});
  for (const char* text : kHostileTexts) {
    for (const Target& target : kTargets) {
      SCOPED_TRACE(std::string(target.key) + " = " + text);
      nlohmann::json options = {{"password", "test-pass"}, {target.key, text}};
      options["rect"] = {300, 50, 560, 160};  // visible, so that the texts are drawn too
      const Call signed_pdf = call_sign(input, signer_p12(), options.dump());
      ASSERT_TRUE(signed_pdf.ok()) << signed_pdf.text();

      const PdfCheck check = check_pdf(signed_pdf.out);
      EXPECT_EQ(check.qpdf_exit, 0) << check.qpdf_output;
      EXPECT_TRUE(last_signature_valid_and_total(check)) << check.pdfsig_output;
      if (target.read_back != nullptr) {
        auto doc = open_pdf(signed_pdf.out);
        EXPECT_EQ(target.read_back(form_fields(*doc).back()), text);
      }
    }
  }
}

// The header-like text reaches the file as written: nothing in the update
// section is blanked but the writer's own header line.
TEST(CallerText, HeaderLikeTextIsNotBlanked) {
  const Bytes input = make_pdf({});
  const Call signed_pdf = call_sign(input, signer_p12(), with_password("\"reason\":\"%PDF-1.4\",\"location\":\"%PDF-1.5 x\""));
  ASSERT_TRUE(signed_pdf.ok()) << signed_pdf.text();
  const std::string update(signed_pdf.out.begin() + static_cast<std::ptrdiff_t>(input.size()), signed_pdf.out.end());
  EXPECT_NE(update.find("(%PDF-1.4)"), std::string::npos);
  EXPECT_NE(update.find("(%PDF-1.5 x)"), std::string::npos);
}

}  // namespace
}  // namespace ovlix::test
