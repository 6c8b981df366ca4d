// Signing with ECDSA (P-256, P-384, P-521) and RSA-PSS keys in both
// signature styles, judged by pdfsig, mutool, pyHanko and openssl.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>
#include <qpdf/QPDF.hh>

#include "crypto/openssl_support.h"
#include "last_signature.h"
#include "ops/sign.h"
#include "pdf_checks.h"
#include "pdf_fixture.h"
#include "pki_service.h"
#include "test_support.h"

namespace ovlix {
namespace {

using namespace test;

// The CMS is detached, so openssl gets the covered bytes through -content and digests them itself.
// -binary keeps it from translating line ends, which would change the digest of a PDF, and
// -purpose any lifts the S/MIME purpose check that openssl cms otherwise makes on the signer's
// certificate. The exit code is the verdict; the output only serves the failure message.
CommandResult openssl_cms_verify(const LastSignature& parts) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/sig.der", parts.cms);
  write_file(dir + "/data.bin", parts.covered);
  auto result = run_command("openssl cms -verify -binary -inform DER -in " + dir + "/sig.der -content " + dir +
                            "/data.bin -CAfile " + pki_path("root.pem") + " -purpose any -out /dev/null");
  run_command("rm -rf " + dir);
  return result;
}

// The signatureAlgorithm of the SignerInfo, as openssl prints it.
std::string signature_algorithm(const Bytes& cms) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/sig.der", cms);
  const auto printed = run_command("openssl cms -cmsout -print -inform DER -in " + dir + "/sig.der");
  run_command("rm -rf " + dir);
  const size_t at = printed.output.find("signatureAlgorithm:");
  if (at == std::string::npos) return {};
  // The search starts at the label because the print names other algorithms before it, such as the
  // digest's. The name begins 11 characters on, the length of "algorithm: ", and ends at the next
  // space, so "algorithm: ecdsa-with-SHA256 (1.2..." gives ecdsa-with-SHA256.
  const size_t start = printed.output.find("algorithm: ", at);
  return printed.output.substr(start + 11, printed.output.find(' ', start + 11) - start - 11);
}

struct KeyCase {
  const char* file;
  const char* password;
  bool rsa_pss;           // the option of that name
  const char* algorithm;  // as openssl names the SignerInfo's signatureAlgorithm
  bool mutool_accepts;    // mutool 1.21 cannot check PSS
  bool pdfsig_accepts;    // poppler's NSS refuses certificates with RSASSA-PSS keys
};

// Two ways lead to rsassaPss: leaf-modern.p12 gets there through the option, while the leaf-pss
// files leave it off and must still end up with PSS. The EC rows expect SHA-256 whatever the
// curve, as the test sets no hash algorithm.
const KeyCase kKeyCases[] = {
    {"leaf-p256.p12", "test-pass", false, "ecdsa-with-SHA256", true, true},
    {"leaf-p384-key.pem", "", false, "ecdsa-with-SHA256", true, true},
    {"leaf-p521-enc.pem", "test-pass", false, "ecdsa-with-SHA256", true, true},
    {"leaf-p256-trad-enc.pem", "test-pass", false, "ecdsa-with-SHA256", true, true},
    {"leaf-modern.p12", "test-pass", true, "rsassaPss", false, true},
    {"leaf-pss.p12", "test-pass", false, "rsassaPss", false, false},
    {"leaf-pss-enc.pem", "test-pass", false, "rsassaPss", false, false},
};

class KeyTypes : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTypes, BothSignatureStylesValidateEverywhere) {
  const KeyCase& c = GetParam();
  const Bytes credentials = read_pki(c.file);
  for (const bool pades : {true, false}) {
    SCOPED_TRACE(pades ? "PAdES" : "adbe.pkcs7.detached");
    const nlohmann::json options = {{"password", c.password}, {"pades", pades}, {"rsa_pss", c.rsa_pss}};
    const Bytes input = make_pdf({});  // the result borrows it
    auto result = sign_pfx(input, credentials, options.dump());
    ASSERT_TRUE(result.ok()) << result.message();
    const Bytes pdf = result->joined();

    const PdfCheck pdfsig = check_pdf(pdf);
    // Compared with the flag rather than expected true, so a pdfsig that begins to accept
    // RSASSA-PSS certificates fails here too and the table has to follow.
    EXPECT_EQ(last_signature_valid_and_total(pdfsig), c.pdfsig_accepts);
    EXPECT_EQ(pdfsig.qpdf_exit, 0);
    const LastSignature parts = last_signature(pdf);
    EXPECT_EQ(signature_algorithm(parts.cms), c.algorithm);
    const auto openssl = openssl_cms_verify(parts);
    EXPECT_EQ(openssl.exit_code, 0) << openssl.output;
    if (c.mutool_accepts) {
      const MutoolCheck mutool = mutool_check(pdf);
      ASSERT_EQ(mutool.signatures.size(), 1u);
      EXPECT_TRUE(mutool.signatures[0].digest_ok) << mutool.signatures[0].text;
    }
    const PyhankoCheck pyhanko =
        pyhanko_check(pdf, {.trust_pem_path = pki_path("root.pem"), .expect_level = pades ? "B-B" : ""});
    // Moves on to the other style instead of skipping the test, which would leave the second
    // signature unchecked by the remaining tools.
    if (pyhanko.skipped) continue;
    EXPECT_TRUE(pyhanko.passed()) << pyhanko.output;
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTypes, ::testing::ValuesIn(kKeyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& info) {
                           // gtest takes only letters, digits and underscores in a parameter name,
                           // and each name once: "leaf-p256.p12" becomes leaf_p256_p12. Two files
                           // that differ only in punctuation would collide. The cast is needed
                           // because isalnum is undefined for negative values.
                           std::string name = info.param.file;
                           for (char& ch : name) {
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// A randomised signature with a signature timestamp: the token covers the
// signature that is in the file (the CMS is not signed a second time).
// rsa_pss has no effect on the EC key.
TEST(KeyTypesTimestamp, TokenCoversTheEmbeddedSignature) {
  PkiService service;
  for (const char* file : {"leaf-p384.p12", "leaf-modern.p12"}) {
    SCOPED_TRACE(file);
    const nlohmann::json options = {{"password", "test-pass"}, {"timestamp", true},
                                    {"tsa_url", service.url("/tsa")}, {"tsa_fallback", false}, {"hash_algo", "sha384"},
                                    {"rsa_pss", true}};
    const Bytes input = make_pdf({});  // the result borrows it
    auto result = sign_pfx(input, read_pki(file), options.dump());
    ASSERT_TRUE(result.ok()) << result.message();
    const Bytes pdf = result->joined();
    EXPECT_TRUE(last_signature_valid_and_total(check_pdf(pdf)));
    EXPECT_EQ(openssl_cms_verify(last_signature(pdf)).exit_code, 0);
    // ECDSA and PSS signatures come out different each time, even for the same key and data. A
    // token requested for one signing run would therefore not match the value of another, and the
    // B-T level would not be reached.
    const PyhankoCheck pyhanko =
        pyhanko_check(pdf, {.trust_pem_path = pki_path("root.pem"), .expect_level = "B-T"});
    if (pyhanko.skipped) continue;
    EXPECT_TRUE(pyhanko.passed()) << pyhanko.output;
  }
}

}  // namespace
}  // namespace ovlix
