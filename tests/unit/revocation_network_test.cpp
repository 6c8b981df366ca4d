// Revocation data over the real transport: curl against the local PKI
// service, with certificates whose distribution points and responder
// locations name that service.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

#include "http/fast_signing.h"
#include "http/http_testing.h"
#include "pdf_fixture.h"
#include "pki_service.h"
#include "revocation/chain.h"
#include "revocation/collect.h"
#include "revocation/ocsp.h"
#include "revocation/signer_check.h"
#include "ops/sign.h"
#include "test_support.h"

#include <openssl/evp.h>

namespace ovlix::test {
namespace {

// Checks CRL, OCSP and issuer lookups, up to whole signatures, with real HTTP requests to a
// service each test runs for itself. The service member is up before SetUp, so the script can
// write its address into new certificates; SetUp then publishes the CRLs and the intermediate and
// gives the responder the same PKI. Tests judge the result, the requests the service logged, or
// both. Answers may be cached while fast signing is on, so a loop whose cases must each reach the
// network switches it off first.
class RevocationOverHttp : public ::testing::Test {
 protected:
  // A failed assertion here makes GoogleTest skip the test body, while TearDown still removes the
  // folder.
  void SetUp() override {
    // A PKI of its own whose certificates point at this service.
    pki_ = make_temp_dir();
    // The keys of the shared test PKI are reused, which spares the slow
    // key generation.
    run_command("cp " + pki_dir() + "/*.key " + pki_ + "/");
    const auto made = run_command("bash " + std::string(OVLIX_SOURCE_DIR) + "/tests/pki/make_test_pki.sh " +
                                  pki_ + " " + service_.base_url());
    ASSERT_EQ(made.exit_code, 0) << made.output;
    // These names must match the URLs in the certificates: leaf-urls.der names both crl-fresh
    // files and inter.der, leaf-revoked.der names crl-revoked.der.
    for (const char* file : {"crl-fresh.der", "crl-fresh.pem", "crl-revoked.der", "inter.der"}) {
      service_.put_static(file, read_file(pki_ + "/" + file));
    }
    service_.use_pki(pki_);  // its responder knows the revoked signer
    set_fast_signing(false);  // start with an empty cache
    set_fast_signing(true);
  }
  void TearDown() override { run_command("rm -rf " + pki_); }

  Bytes pki(const std::string& name) const { return read_file(pki_ + "/" + name); }

  // Requests the service saw since `from` (an earlier requests().size()).
  std::vector<std::string> requests_since(size_t from) const {
    // The log is copied and its tail returned; min() keeps a start beyond the end from forming an
    // iterator past end(), so that case gives an empty list.
    const std::vector<std::string> all = service_.requests();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
  }

  // SHA-1 over the DER as lower-case hex, the form in which the tests below name their trusted
  // roots. Each octet gives its high digit first: 0xAF becomes af.
  std::string thumbprint(const std::string& name) const {
    const Bytes der = pki(name);
    unsigned char digest[20];
    EVP_Digest(der.data(), der.size(), digest, nullptr, EVP_sha1(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char octet : digest) hex += {kHex[octet >> 4], kHex[octet & 15]};
    return hex;
  }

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
  // The service's own count confirms that the second round did not reach it by some way other than
  // a counted curl start.
  EXPECT_EQ(service_.hits("/static/crl-fresh.der").count, 1);
}

TEST_F(RevocationOverHttp, RevokedSignerFailsTheCrlCheck) {
  SignerCheckOptions checks;
  checks.verify_crl = true;
  auto revoked = verify_signer(pki("leaf-revoked.der"), {pki("inter.der"), pki("root.der")}, checks);
  ASSERT_FALSE(revoked.ok());
  EXPECT_EQ(revoked.message(), "signer certificate is REVOKED (CRL): listed in CRL");
  // The same options pass a signer whose CRL, current and signed by the same intermediate, has no
  // entries.
  EXPECT_TRUE(verify_signer(pki("leaf-urls.der"), {pki("inter.der"), pki("root.der")}, checks).ok());
}

TEST_F(RevocationOverHttp, OcspAnswersOfTheRealResponderDecide) {
  const std::vector<Bytes> chain = {pki("inter.der"), pki("root.der")};
  auto revoked = ocsp_check(pki("leaf-revoked.der"), chain);
  ASSERT_FALSE(revoked.ok());
  EXPECT_EQ(revoked.message(), "signer certificate is REVOKED (OCSP)");
  EXPECT_TRUE(ocsp_check(pki("leaf-urls.der"), chain).ok());
  EXPECT_EQ(service_.hits("/ocsp").count, 2);
}

TEST_F(RevocationOverHttp, ChecksAskTheNetworkInTheirOrder) {
  SignerCheckOptions all;
  all.trusted_roots = {thumbprint("root.der")};
  all.verify_expiry = all.verify_crl = all.verify_ocsp = true;
  const std::string base = "GET /static/";
  struct Case {
    const char* name;
    std::string signer;
    std::vector<Bytes> chain;
    std::string expected;
    std::vector<std::string> requests;
  };
  // In the first case the DER CRL is enough, so crl-fresh.pem is not requested. In the second the
  // intermediate is downloaded for the chain, and only once, though the CRL check needs it as
  // well.
  const Case cases[] = {
      {"all pass; the first CRL that decodes decides", "leaf-urls.der", {pki("inter.der"), pki("root.der")}, "ok",
       {base + "crl-fresh.der", "POST /ocsp"}},
      // The responder is asked only with an issuer from the supplied chain.
      {"the issuer downloaded", "leaf-urls.der", {pki("root.der")}, "ok", {base + "inter.der", base + "crl-fresh.der"}},
      {"the CRL decides before OCSP is asked", "leaf-revoked.der", {pki("inter.der"), pki("root.der")},
       "signer certificate is REVOKED (CRL): listed in CRL", {base + "crl-revoked.der"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_fast_signing(false);
    // Taken after the cache is emptied and just before the check, so requests_since returns this
    // case's requests alone.
    const size_t before = service_.requests().size();
    const auto result = verify_signer(pki(c.signer), c.chain, all);
    EXPECT_EQ(result.ok() ? "ok" : result.message(), c.expected);
    EXPECT_EQ(requests_since(before), c.requests);
  }
}

TEST_F(RevocationOverHttp, IssuerDownloadFailuresNameTheCause) {
  const std::string url = service_.url("/static/inter.der");
  struct Case {
    const char* name;
    std::optional<Bytes> served;  // nothing: the service answers 404
    std::string expected;
  };
  const std::string transport_failure = "fetch issuer via AIA (" + url + "): curl GET failed for " + url;
  const std::string no_issuer = "AIA did not return the expected issuer certificate";
  const Case cases[] = {
      {"the issuer", pki("inter.der"), "ok"},
      {"empty body", Bytes{}, transport_failure},
      // The status is not examined: the 404 page is read as a body.
      {"not found", std::nullopt, no_issuer},
      {"another certificate", pki("root.der"), no_issuer},
      {"garbage", to_bytes(as_bytes("not a certificate")), no_issuer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_fast_signing(false);  // no cached answer from the case before
    // The not-found case writes no file, so the one left by the case before has to go first, or it
    // would be served instead of a 404.
    service_.remove_static("inter.der");
    if (c.served) service_.put_static("inter.der", *c.served);
    // Only the root is supplied, so the chain can close only through the download.
    const auto result = check_chain_to_trusted(pki("leaf-urls.der"), {pki("root.der")}, {thumbprint("root.der")});
    EXPECT_EQ(result.ok() ? "ok" : result.message(), c.expected);
  }
  // Comes last because the path stays dead from here on. Fast signing is still off from the loop,
  // so no stored answer hides the broken connection; 52 is curl's code for an empty reply.
  service_.hang_up("/static/inter.der");
  const auto result = check_chain_to_trusted(pki("leaf-urls.der"), {pki("root.der")}, {thumbprint("root.der")});
  // curl's own words follow the transport message.
  EXPECT_TRUE(result.message().starts_with(transport_failure + " (curl: (52) ")) << result.message();
}

TEST_F(RevocationOverHttp, ArchivalAsksResponderFirstThenDistributionPoints) {
  const size_t before = service_.requests().size();
  // Gathering for embedding takes every distribution point, unlike the CRL check, which stops at
  // the first usable CRL. The intermediate adds no request.
  const auto archival = build_revocation_archival({pki("leaf-urls.der"), pki("inter.der")});
  ASSERT_TRUE(archival.has_value());
  EXPECT_EQ(requests_since(before),
            (std::vector<std::string>{"POST /ocsp", "GET /static/crl-fresh.der", "GET /static/crl-fresh.pem"}));
}

TEST_F(RevocationOverHttp, SigningWithARevokedSignerFailsBeforeAnythingIsWritten) {
  for (const char* option : {"verify_crl", "verify_ocsp"}) {
    SCOPED_TRACE(option);
    set_fast_signing(false);
    // Key, signer certificate and chain are joined into one PEM text, the signer first among the
    // certificates.
    Bytes pem = pki("leaf.key");
    for (const char* file : {"leaf-revoked.pem", "inter.pem", "root.pem"}) {
      const Bytes part = pki(file);
      pem.insert(pem.end(), part.begin(), part.end());
    }
    auto signed_pdf = sign_pfx(make_pdf({}), pem, std::string("{\"") + option + "\":true}");
    ASSERT_FALSE(signed_pdf.ok());
    // Both checks share this wording and differ only in what follows, CRL or OCSP, so one search
    // covers both options.
    EXPECT_NE(signed_pdf.message().find("signer certificate is REVOKED"), std::string::npos)
        << signed_pdf.message();
  }
}

TEST_F(RevocationOverHttp, LongTermSignatureStoresTheFetchedCrls) {
  Bytes pem = pki("leaf.key");
  for (const char* file : {"leaf-urls.pem", "inter.pem", "root.pem"}) {
    const Bytes part = pki(file);
    pem.insert(pem.end(), part.begin(), part.end());
  }
  auto signed_pdf = sign_pfx(make_pdf({}), pem, "{\"ltv\":true}");
  ASSERT_TRUE(signed_pdf.ok()) << signed_pdf.message();
  auto doc = open_pdf(signed_pdf->joined());
  QPDFObjectHandle crls = doc->getRoot().getKey("/DSS").getKey("/CRLs");
  ASSERT_TRUE(crls.isArray());
  ASSERT_GE(crls.getArrayNItems(), 1);
  // Raw data is the stream as stored, before any filter is undone, so the comparison also requires
  // the CRL to be embedded uncompressed.
  auto data = crls.getArrayItem(0).getRawStreamData();
  EXPECT_EQ(Bytes(data->getBuffer(), data->getBuffer() + data->getSize()), pki("crl-fresh.der"));
  // The responder's answer about the signer is stored too.
  QPDFObjectHandle ocsps = doc->getRoot().getKey("/DSS").getKey("/OCSPs");
  ASSERT_TRUE(ocsps.isArray());
  EXPECT_GE(ocsps.getArrayNItems(), 1);
  EXPECT_GE(service_.hits("/ocsp").count, 1);
}

}  // namespace
}  // namespace ovlix::test
