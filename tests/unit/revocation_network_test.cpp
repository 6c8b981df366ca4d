// Revocation data over the real transport: curl against the local PKI
// service, with certificates whose distribution points and responder
// locations name that service.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

#include "http/fast_signing.h"
#include "http/http_testing.h"
#include "pdf_fixture.h"
#include "pki_service.h"
#include "revocation/collect.h"
#include "revocation/signer_check.h"
#include "sign/sign_pfx.h"
#include "test_support.h"

namespace ovlix::test {
namespace {

class RevocationOverHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    // A PKI of its own whose certificates point at this service.
    pki_ = make_temp_dir();
    const auto made = run_command("bash " + std::string(OVLIX_SOURCE_DIR) + "/tests/pki/make_test_pki.sh " +
                                  pki_ + " " + service_.base_url());
    ASSERT_EQ(made.exit_code, 0) << made.output;
    for (const char* file : {"crl-fresh.der", "crl-fresh.pem", "crl-revoked.der", "inter.der"}) {
      service_.put_static(file, read_file(pki_ + "/" + file));
    }
    set_fast_signing(false);  // start with an empty cache
    set_fast_signing(true);
  }
  void TearDown() override { run_command("rm -rf " + pki_); }

  Bytes pki(const std::string& name) const { return read_file(pki_ + "/" + name); }

  PkiService service_;
  std::string pki_;
};

TEST_F(RevocationOverHttp, CrlsAreFetchedOnceWhileFastSigningIsOn) {
  const std::vector<Bytes> certificates = {pki("leaf-urls.der"), pki("inter.der")};
  const uint64_t before = http_testing::curl_starts();
  const std::vector<Bytes> crls = collect_crls(certificates);
  ASSERT_EQ(crls.size(), 2u);  // the DER and the PEM distribution point
  EXPECT_EQ(crls[0], pki("crl-fresh.der"));
  const uint64_t first_round = http_testing::curl_starts() - before;
  EXPECT_EQ(first_round, 2u);  // the ldap:// point is skipped

  // A second signature in the same process needs no network.
  EXPECT_EQ(collect_crls(certificates), crls);
  EXPECT_EQ(http_testing::curl_starts() - before, first_round);
  EXPECT_EQ(service_.hits("/static/crl-fresh.der").count, 1);
}

TEST_F(RevocationOverHttp, RevokedSignerFailsTheCrlCheck) {
  SignerCheckOptions checks;
  checks.verify_crl = true;
  auto revoked = verify_signer(pki("leaf-revoked.der"), {pki("inter.der"), pki("root.der")}, checks);
  ASSERT_FALSE(revoked.ok());
  EXPECT_EQ(revoked.message(), "signer certificate is REVOKED (CRL): listed in CRL");
  EXPECT_TRUE(verify_signer(pki("leaf-urls.der"), {pki("inter.der"), pki("root.der")}, checks).ok());
}

TEST_F(RevocationOverHttp, LongTermSignatureStoresTheFetchedCrls) {
  Bytes pem = pki("leaf.key");
  for (const char* file : {"leaf-urls.pem", "inter.pem", "root.pem"}) {
    const Bytes part = pki(file);
    pem.insert(pem.end(), part.begin(), part.end());
  }
  auto signed_pdf = sign_pfx(make_pdf({}), pem, "{\"ltv\":true}");
  ASSERT_TRUE(signed_pdf.ok()) << signed_pdf.message();
  auto doc = open_pdf(*signed_pdf);
  QPDFObjectHandle crls = doc->getRoot().getKey("/DSS").getKey("/CRLs");
  ASSERT_TRUE(crls.isArray());
  ASSERT_GE(crls.getArrayNItems(), 1);
  auto data = crls.getArrayItem(0).getRawStreamData();
  EXPECT_EQ(Bytes(data->getBuffer(), data->getBuffer() + data->getSize()), pki("crl-fresh.der"));
  // The responder was asked for the signer's status.
  EXPECT_GE(service_.hits("/ocsp").count, 1);
}

}  // namespace
}  // namespace ovlix::test
