// External signing (prepare, CMS, embed), empty signature fields and signing
// an existing field.
#include <gtest/gtest.h>

#include "api_support.h"
#include "pdf_checks.h"
#include "pdf_fixture.h"
#include "test_support.h"

namespace ovlix::test {
namespace {

TEST(ExternalSigning, PrepareCmsEmbedGivesAValidSignature) {
  for (const char* pades : {"true", "false"}) {
    const PrepareCall prepared =
        call_prepare(make_pdf({.pages = 2}), std::string("{\"pades\":") + pades + ",\"page\":2}");
    ASSERT_TRUE(prepared.prepared.ok()) << prepared.prepared.text();
    const Bytes& pdf = prepared.prepared.out;

    // The bytes to sign are the file without the /Contents string.
    auto doc = open_pdf(pdf);
    QPDFObjectHandle sig = form_fields(*doc).back().getKey("/V");
    QPDFObjectHandle range = sig.getKey("/ByteRange");
    const auto a = static_cast<size_t>(range.getArrayItem(1).getIntValue());
    const auto b = static_cast<size_t>(range.getArrayItem(2).getIntValue());
    EXPECT_EQ(range.getArrayItem(0).getIntValue(), 0);
    EXPECT_EQ(static_cast<size_t>(range.getArrayItem(3).getIntValue()), pdf.size() - b);
    EXPECT_EQ(pdf[a], '<');
    EXPECT_EQ(pdf[b - 1], '>');
    EXPECT_EQ(b - a, 2 * 16384u + 2);  // default contents_size
    Bytes covered(pdf.begin(), pdf.begin() + static_cast<std::ptrdiff_t>(a));
    covered.insert(covered.end(), pdf.begin() + static_cast<std::ptrdiff_t>(b), pdf.end());
    EXPECT_EQ(prepared.to_be_signed, covered);

    const Call cms = call_cms(prepared.to_be_signed, signer_p12(),
                              std::string("{\"password\":\"test-pass\",\"pades\":") + pades + "}");
    ASSERT_TRUE(cms.ok()) << cms.text();
    const Call embedded = call_embed(pdf, cms.out);
    ASSERT_TRUE(embedded.ok()) << embedded.text();
    EXPECT_EQ(embedded.out.size(), pdf.size());
    const PdfCheck check = check_pdf(embedded.out);
    EXPECT_EQ(check.qpdf_exit, 0) << check.qpdf_output;
    EXPECT_TRUE(last_signature_valid_and_total(check)) << check.pdfsig_output;
  }
}

TEST(ExternalSigning, PrepareOptions) {
  // pades defaults to false, empty texts are written, no /Name unless given.
  const PrepareCall prepared =
      call_prepare(make_pdf({}), "{\"reason\":\"\",\"location\":\"\",\"contents_size\":0}");
  ASSERT_TRUE(prepared.prepared.ok()) << prepared.prepared.text();
  auto doc = open_pdf(prepared.prepared.out);
  QPDFObjectHandle sig = form_fields(*doc).back().getKey("/V");
  EXPECT_EQ(sig.getKey("/SubFilter").getName(), "/adbe.pkcs7.detached");
  EXPECT_FALSE(sig.hasKey("/M"));
  EXPECT_TRUE(sig.getKey("/Reason").isString());
  EXPECT_EQ(sig.getKey("/Reason").getStringValue(), "");
  EXPECT_FALSE(sig.hasKey("/Name"));
  EXPECT_EQ(sig.getKey("/Contents").getStringValue(), "");  // zero bytes reserved

  // On failure only the message comes back; the second buffer is untouched.
  const Bytes garbage = {'%', 'P', 'D', 'F'};
  uint8_t* out = nullptr;
  size_t out_len = 0;
  uint8_t* tbs = reinterpret_cast<uint8_t*>(0x1234);
  size_t tbs_len = 77;
  EXPECT_EQ(ovlix_prepare(garbage.data(), garbage.size(), nullptr, &out, &out_len, &tbs, &tbs_len),
            OVLIX_ERROR);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), out_len).rfind("load PDF: ", 0), 0u);
  ovlix_free(out, out_len);
  EXPECT_EQ(tbs, reinterpret_cast<uint8_t*>(0x1234));
  EXPECT_EQ(tbs_len, 77u);
}

TEST(PrepareFields, ParentWithAWidgetPerPlacement) {
  struct Case {
    std::string opts;
    int kids;
  } cases[] = {
      {"{}", 1},
      {"{\"placements\":[]}", 0},
      {"{\"placements\":[[1,[10,10,60,40]],[2,[10,10,60,40]]]}", 2},
  };
  for (const Case& c : cases) {
    const Call call = call_prepare_fields(make_pdf({.pages = 2}), c.opts);
    ASSERT_TRUE(call.ok()) << call.text();
    EXPECT_EQ(check_pdf(call.out).qpdf_exit, 0);
    auto doc = open_pdf(call.out);
    auto fields = form_fields(*doc);
    ASSERT_EQ(fields.size(), 1u);
    QPDFObjectHandle parent = fields[0];
    EXPECT_EQ(parent.getKey("/T").getUTF8Value(), "Ovlix_1");
    EXPECT_EQ(parent.getKey("/FT").getName(), "/Sig");
    EXPECT_FALSE(parent.hasKey("/V"));
    ASSERT_EQ(parent.getKey("/Kids").getArrayNItems(), c.kids) << c.opts;
    for (QPDFObjectHandle kid : parent.getKey("/Kids").getArrayAsVector()) {
      EXPECT_EQ(kid.getKey("/Parent").getObjGen(), parent.getObjGen());
      EXPECT_EQ(kid.getKey("/F").getIntValue(), 4);
      EXPECT_TRUE(kid.getKey("/AP").getKey("/N").isStream());
    }
  }
  const Call missing_page = call_prepare_fields(make_pdf({}), "{\"page\":2}");
  EXPECT_EQ(missing_page.text(), "page 2 not found");
}

TEST(PrepareFields, ThenSignTheField) {
  Bytes pdf = make_pdf({.pages = 2});
  Call first = call_prepare_fields(pdf, "{\"placements\":[[1,[10,10,200,80]],[2,[10,10,200,80]]]}");
  ASSERT_TRUE(first.ok()) << first.text();
  Call second = call_prepare_fields(first.out, "{}");  // the default name is taken now
  ASSERT_TRUE(second.ok()) << second.text();
  {
    auto doc = open_pdf(second.out);
    auto fields = form_fields(*doc);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[1].getKey("/T").getUTF8Value(), "Ovlix_2");
  }

  const Call signed_first = call_sign_field(second.out, signer_p12(), with_password("\"reason\":\"OK\""));
  ASSERT_TRUE(signed_first.ok()) << signed_first.text();
  const Call signed_both = call_sign_field(
      signed_first.out, signer_p12(), with_password("\"field_name\":\"Ovlix_2\",\"pades\":false"));
  ASSERT_TRUE(signed_both.ok()) << signed_both.text();

  const PdfCheck check = check_pdf(signed_both.out);
  EXPECT_EQ(check.qpdf_exit, 0) << check.qpdf_output;
  size_t valid = 0;
  for (const SignatureReport& s : check.signatures) valid += s.validation == "Signature is Valid.";
  EXPECT_EQ(valid, check.signatures.size()) << check.pdfsig_output;
  EXPECT_EQ(check.signatures.size(), 3u);  // two widgets of Ovlix_1, one of Ovlix_2
  EXPECT_TRUE(check.signatures.back().total_document);

  auto doc = open_pdf(signed_both.out);
  auto fields = form_fields(*doc);
  QPDFObjectHandle first_sig = fields[0].getKey("/V");
  EXPECT_EQ(first_sig.getKey("/SubFilter").getName(), "/ETSI.CAdES.detached");
  EXPECT_TRUE(first_sig.hasKey("/M"));
  EXPECT_EQ(first_sig.getKey("/Name").getUTF8Value(), "Ovlix Test Signer");
  EXPECT_EQ(first_sig.getKey("/Reason").getUTF8Value(), "OK");
  EXPECT_EQ(first_sig.getKey("/Contents").getStringValue().size(), 8192u);
  QPDFObjectHandle second_sig = fields[1].getKey("/V");
  EXPECT_EQ(second_sig.getKey("/SubFilter").getName(), "/adbe.pkcs7.detached");
  EXPECT_FALSE(second_sig.hasKey("/M"));
  EXPECT_FALSE(second_sig.hasKey("/Reference"));
}

TEST(SignField, FindsFieldsByDecodedOrRawName) {
  FixtureSpec spec;
  spec.form = FixtureSpec::Form::kIndirect;
  spec.field_names = {"Approval", "Zo\u00eb"};  // the second is stored as UTF-16BE
  const Bytes pdf = make_pdf(spec);
  for (const char* name : {"Approval", "Zo\u00eb"}) {
    const Call call = call_sign_field(pdf, signer_p12(), with_password(std::string("\"field_name\":\"") + name + "\""));
    ASSERT_TRUE(call.ok()) << name << ": " << call.text();
    const PdfCheck check = check_pdf(call.out);
    EXPECT_TRUE(last_signature_valid_and_total(check) ||
                check.pdfsig_output.find("Signature is Valid.") != std::string::npos)
        << check.pdfsig_output;
  }
  // A field whose /T holds raw UTF-8 bytes, as older writers left them.
  std::string raw(pdf.begin(), pdf.end());
  Bytes raw_pdf = make_pdf({.form = FixtureSpec::Form::kDirect, .field_names = {"Caf\u00e9"}});
  (void)raw;
  const Call by_raw = call_sign_field(raw_pdf, signer_p12(), with_password("\"field_name\":\"Caf\u00e9\""));
  EXPECT_TRUE(by_raw.ok()) << by_raw.text();
}

TEST(SignField, Failures) {
  FixtureSpec with_form;
  with_form.form = FixtureSpec::Form::kIndirect;
  with_form.field_names = {"Ovlix_1"};
  FixtureSpec empty_form;
  empty_form.form = FixtureSpec::Form::kIndirect;
  Bytes no_fields_key = make_pdf(empty_form);
  {
    // Drop /Fields from the form dictionary.
    std::string text(no_fields_key.begin(), no_fields_key.end());
    const size_t at = text.find("/Fields [");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 9, "/Xields [");
    no_fields_key.assign(text.begin(), text.end());
  }
  struct Case {
    Bytes pdf;
    Bytes credentials;
    std::string opts;
    std::string message;
  } cases[] = {
      {make_pdf({}), signer_p12(), with_password(), "no AcroForm"},
      {no_fields_key, signer_p12(), with_password(), "no Fields"},
      {make_pdf(with_form), signer_p12(), with_password("\"field_name\":\"ovlix_1\""),
       "signature field 'ovlix_1' not found"},
      {Bytes{'x'}, signer_p12(), with_password(), "load PDF: "},
      // Credentials are checked before the PDF is looked at.
      {Bytes{'x'}, signer_p12(), "{\"password\":\"nope\"}", "pkcs12: "},
  };
  for (const Case& c : cases) {
    const Call call = call_sign_field(c.pdf, c.credentials, c.opts);
    EXPECT_EQ(call.status, OVLIX_ERROR) << c.message;
    EXPECT_EQ(call.text().rfind(c.message, 0), 0u) << c.message << " -> " << call.text();
  }

  // A CMS larger than the field's fixed 8192-byte placeholder.
  Bytes pem = read_pki("key-then-certs.pem");
  const Bytes root = read_pki("root.pem");
  for (int i = 0; i < 8; ++i) pem.insert(pem.end(), root.begin(), root.end());
  const Call too_big = call_sign_field(make_pdf(with_form), pem, "{}");
  EXPECT_EQ(too_big.status, OVLIX_ERROR);
  EXPECT_NE(too_big.text().find("bytes too big for the 16384-hex container (raise contents_size)"),
            std::string::npos)
      << too_big.text();
}

}  // namespace
}  // namespace ovlix::test
