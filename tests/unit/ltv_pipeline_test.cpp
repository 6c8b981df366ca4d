// One-shot signing with its network stages against the local PKI service:
// signature timestamps, the Document Security Store, archive timestamps,
// document timestamps and signer checks.
#include <gtest/gtest.h>

#include "cms/cms_reader.h"
#include "der/der.h"
#include "ltv/doc_timestamp.h"
#include "pdf_checks.h"
#include "pdf_fixture.h"
#include "pki_service.h"
#include "sign/sign_pfx.h"
#include "test_support.h"
#include "tsa/tsa_testing.h"

namespace ovlix::test {
namespace {

class LtvPipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both built-in authorities answer from the local service.
    tsa_testing::set_authorities(service_.url("/tsa"), service_.url("/tsa"));
  }
  void TearDown() override { tsa_testing::reset_authorities(); }

  Bytes sign(const Bytes& pdf, const std::string& members, const Bytes& credentials = read_pki("leaf-modern.p12")) {
    auto result = sign_pfx(pdf, credentials, "{\"password\":\"test-pass\"," + members + "}");
    EXPECT_TRUE(result.ok()) << members << ": " << result.message();
    return result.ok() ? result->joined() : Bytes{};
  }

  PkiService service_;
};

Bytes signature_contents(const Bytes& pdf) {
  auto doc = open_pdf(pdf);
  std::string contents;
  for (QPDFObjectHandle field : form_fields(*doc)) {
    QPDFObjectHandle v = field.getKey("/V");
    if (v.isDictionary() && v.getKey("/Type").isNameAndEquals("/Sig")) contents = v.getKey("/Contents").getStringValue();
  }
  return Bytes(contents.begin(), contents.end());
}

TEST_F(LtvPipeline, SignatureTimestampCarriesTheAuthorityToken) {
  const Bytes out = sign(make_pdf({}), "\"timestamp\":true,\"tsa_url\":\"" + service_.url("/tsa") + "\"");
  const PdfCheck check = check_pdf(out);
  EXPECT_TRUE(last_signature_valid_and_total(check)) << check.pdfsig_output;
  // The token's certificates follow the signature's own three.
  const std::string dir = make_temp_dir();
  run_command("openssl x509 -in " + pki_path("tsa.pem") + " -outform DER -out " + dir + "/tsa.der");
  const Bytes tsa = read_file(dir + "/tsa.der");
  run_command("rm -rf " + dir);
  const std::vector<Bytes> certificates = cms_certificates(signature_contents(out));
  ASSERT_GT(certificates.size(), 3u);
  EXPECT_NE(std::find(certificates.begin() + 3, certificates.end(), tsa), certificates.end());
  EXPECT_EQ(service_.hits("/tsa").count, 1);
}

TEST_F(LtvPipeline, LongTermLevelsAddStoresAndAnArchiveTimestamp) {
  const Bytes ltv = sign(make_pdf({}), "\"ltv\":true");
  auto doc = open_pdf(ltv);
  QPDFObjectHandle store = doc->getRoot().getKey("/DSS");
  ASSERT_TRUE(store.isDictionary());
  // The signer, its chain: once each, in byte order.
  ASSERT_EQ(store.getKey("/Certs").getArrayNItems(), 3);
  std::vector<std::string> certs;
  for (QPDFObjectHandle c : store.getKey("/Certs").getArrayAsVector()) {
    auto data = c.getRawStreamData();
    certs.emplace_back(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  }
  EXPECT_TRUE(std::is_sorted(certs.begin(), certs.end()));
  const PdfCheck ltv_check = check_pdf(ltv);
  EXPECT_EQ(ltv_check.qpdf_exit, 0) << ltv_check.qpdf_output;
  ASSERT_EQ(ltv_check.signatures.size(), 1u);
  EXPECT_EQ(ltv_check.signatures[0].validation, "Signature is Valid.");

  const Bytes lta = sign(make_pdf({}), "\"lta\":true");
  auto lta_doc = open_pdf(lta);
  auto fields = form_fields(*lta_doc);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[1].getKey("/T").getUTF8Value(), "ArchiveTimestamp");
  QPDFObjectHandle stamp = fields[1].getKey("/V");
  EXPECT_EQ(stamp.getKey("/Type").getName(), "/DocTimeStamp");
  EXPECT_EQ(stamp.getKey("/SubFilter").getName(), "/ETSI.RFC3161");
  EXPECT_EQ(fields[1].getKey("/F").getIntValue(), 132);
  // The same placeholder size as the signature, which counts the 9000
  // bytes of a timestamp.
  EXPECT_EQ(stamp.getKey("/Contents").getStringValue().size(),
            fields[0].getKey("/V").getKey("/Contents").getStringValue().size());
  EXPECT_TRUE(lta_doc->getRoot().getKey("/DSS").getKey("/Certs").getArrayNItems() > 0);
  const PdfCheck lta_check = check_pdf(lta);
  EXPECT_EQ(lta_check.qpdf_exit, 0) << lta_check.qpdf_output;
  EXPECT_EQ(lta_check.signatures[0].validation, "Signature is Valid.") << lta_check.pdfsig_output;
}

TEST_F(LtvPipeline, DocumentTimestampVerifiesWithOpenssl) {
  auto result = add_doctimestamp_with_options(make_pdf({.pages = 0}), "{\"tsa_url\":\"" + service_.url("/tsa") + "\"}");
  ASSERT_TRUE(result.ok()) << result.message();
  auto doc = open_pdf(*result);
  QPDFObjectHandle field = form_fields(*doc).back();
  EXPECT_FALSE(field.hasKey("/P"));  // no pages
  QPDFObjectHandle stamp = field.getKey("/V");
  EXPECT_EQ(stamp.getKey("/Contents").getStringValue().size(), 16384u);
  EXPECT_FALSE(doc->getRoot().getKey("/DSS").hasKey("/VRI"));  // no approval signature

  // The token covers the byte range: openssl checks its imprint.
  QPDFObjectHandle range = stamp.getKey("/ByteRange");
  const Bytes& pdf = *result;
  // The timestamped revision ends where the store's update begins.
  const size_t a = static_cast<size_t>(range.getArrayItem(1).getIntValue());
  const size_t b = static_cast<size_t>(range.getArrayItem(2).getIntValue());
  const size_t c = static_cast<size_t>(range.getArrayItem(3).getIntValue());
  Bytes covered(pdf.begin(), pdf.begin() + static_cast<std::ptrdiff_t>(a));
  covered.insert(covered.end(), pdf.begin() + static_cast<std::ptrdiff_t>(b),
                 pdf.begin() + static_cast<std::ptrdiff_t>(b + c));
  // The token without the placeholder's zero fill.
  const std::string contents = stamp.getKey("/Contents").getStringValue();
  der::Reader reader(as_bytes(contents));
  ByteView token;
  ASSERT_TRUE(reader.read_any(nullptr, nullptr, &token));
  const std::string dir = make_temp_dir();
  write_file(dir + "/covered.bin", covered);
  write_file(dir + "/token.der", token);
  const auto verify = run_command(
      "openssl ts -verify -data " + dir + "/covered.bin -in " + dir + "/token.der -token_in -CAfile " +
      pki_path("root.pem") + " -untrusted " + pki_path("tsa-chain.pem"));
  EXPECT_NE(verify.output.find("Verification: OK"), std::string::npos) << verify.output;
  run_command("rm -rf " + dir);
}

TEST_F(LtvPipeline, NoChangesCertificationStillTakesStoresAndTimestamps) {
  // A store and a document timestamp after the certification are what
  // permission 1 allows; validators accept them.
  const Bytes certified = sign(make_pdf({}), "\"certify\":1,\"lta\":true");
  ASSERT_FALSE(certified.empty());
  const PyhankoCheck check = pyhanko_check(certified, {.trust_pem_path = pki_path("root.pem")});
  if (check.skipped) GTEST_SKIP() << check.output;
  EXPECT_TRUE(check.passed()) << check.output;
  EXPECT_NE(check.output.find("docmdp=NO_CHANGES"), std::string::npos) << check.output;
  auto stamped = add_doctimestamp_with_options(certified, "{\"tsa_url\":\"" + service_.url("/tsa") + "\"}");
  EXPECT_TRUE(stamped.ok()) << stamped.message();
  // Another signature is not.
  auto again = sign_pfx(certified, read_pki("leaf-modern.p12"), "{\"password\":\"test-pass\"}");
  EXPECT_EQ(again.message(), "the document is certified with no changes allowed (DocMDP permission 1)");
}

TEST_F(LtvPipeline, SignerChecks) {
  // An expired signer certificate fails the expiry check before anything
  // is prepared.
  Bytes expired = read_pki("leaf.key");
  for (const char* file : {"leaf-expired.pem", "inter.pem", "root.pem"}) {
    const Bytes pem = read_pki(file);
    expired.insert(expired.end(), pem.begin(), pem.end());
  }
  auto failed = sign_pfx(make_pdf({}), expired, "{\"verify_expiry\":true}");
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.message().find("EXPIRED"), std::string::npos) << failed.message();

  // A trusted root thumbprint that does not match the chain fails; the
  // real root's passes.
  auto untrusted = sign_pfx(make_pdf({}), read_pki("leaf-modern.p12"),
                            "{\"password\":\"test-pass\",\"trusted_roots\":[\"00112233445566778899aabbccddeeff00112233\"]}");
  EXPECT_FALSE(untrusted.ok());
  const std::string root_thumbprint = run_command("openssl x509 -in " + pki_path("root.pem") +
                                                  " -noout -fingerprint -sha1 | cut -d= -f2 | tr -d '\\n'")
                                          .output;
  auto trusted = sign_pfx(make_pdf({}), read_pki("leaf-modern.p12"),
                          "{\"password\":\"test-pass\",\"verify_expiry\":true,\"trusted_roots\":[\"" +
                              root_thumbprint + "\"]}");
  EXPECT_TRUE(trusted.ok()) << trusted.message();
}

// Nothing listens on the port of the shared PKI's service locations, nor on
// the authorities set here: every request is refused at once.
class UnreachableNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    tsa_testing::set_authorities(closed_ + "/tsa", closed_ + "/fallback");
  }
  void TearDown() override { tsa_testing::reset_authorities(); }

  const std::string closed_ = "http://127.0.0.1:9";  // discard: never an HTTP server here
};

TEST_F(UnreachableNetwork, LongTermSigningStillSigns) {
  Bytes pem = read_pki("leaf.key");
  for (const char* file : {"leaf-urls.pem", "inter.pem", "root.pem"}) {
    const Bytes part = read_pki(file);
    pem.insert(pem.end(), part.begin(), part.end());
  }
  auto result = sign_pfx(make_pdf({}), pem, "{\"ltv\":true}");
  ASSERT_TRUE(result.ok()) << result.message();
  const Bytes signed_pdf = result->joined();
  const PdfCheck check = check_pdf(signed_pdf);
  EXPECT_EQ(check.qpdf_exit, 0) << check.qpdf_output;
  ASSERT_EQ(check.signatures.size(), 1u);
  EXPECT_EQ(check.signatures[0].validation, "Signature is Valid.");
  // The store holds the certificates but no revocation data.
  auto doc = open_pdf(signed_pdf);
  QPDFObjectHandle store = doc->getRoot().getKey("/DSS");
  ASSERT_TRUE(store.isDictionary());
  EXPECT_EQ(store.getKey("/Certs").getArrayNItems(), 3);
}

TEST_F(UnreachableNetwork, DocumentTimestampJoinsBothFailures) {
  auto stamped = add_doctimestamp_with_options(make_pdf({}), "{}");
  ASSERT_FALSE(stamped.ok());
  EXPECT_EQ(stamped.message(), "curl POST failed for " + closed_ + "/tsa; fallback: curl POST failed for " +
                                   closed_ + "/fallback");
}

}  // namespace
}  // namespace ovlix::test
