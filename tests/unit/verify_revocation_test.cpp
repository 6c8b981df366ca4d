// Revocation answers in verification: a genuine answer for the revoked test
// signer counts, a forged "good" answer for it (signed by a certificate the
// issuer never made a responder) is set aside, and so is a CRL whose
// signature does not match its content.
#include <gtest/gtest.h>

#include "test_support.h"
#include "verify/revocation_check.h"
#include "verify/trust_chain.h"

namespace ovlix::test {
namespace {

using verify::CertificateStatus;
using verify::X509Handle;

std::string text_of(const std::string& path) {
  const Bytes bytes = read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

// `openssl ocsp` answering for leaf-revoked.pem from `index`, signed by
// `signer` with `key`; `extra` adds options (a next update, say).
Bytes ocsp_answer(const std::string& dir, const std::string& index, const std::string& signer, const std::string& key,
                  const std::string& extra = "") {
  const CommandResult request = run_command("openssl ocsp -no_nonce -issuer " + pki_path("inter.pem") + " -cert " +
                                            pki_path("leaf-revoked.pem") + " -reqout " + dir + "/req.der");
  EXPECT_EQ(request.exit_code, 0) << request.output;
  const CommandResult answer = run_command("openssl ocsp -index " + index + " -CA " + pki_path("inter.pem") +
                                           " -rsigner " + signer + " -rkey " + key + " -reqin " + dir +
                                           "/req.der -respout " + dir + "/resp.der " + extra);
  EXPECT_EQ(answer.exit_code, 0) << answer.output;
  return read_file(dir + "/resp.der");
}

class VerifyRevocation : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir();
    for (const char* name : {"leaf-revoked.der", "inter.der", "root.der"}) {
      chain_.push_back(verify::parse_certificate(read_pki(name)));
      ASSERT_TRUE(chain_.back()) << name;
    }
    auto roots = verify::TrustRoots::from_pems({text_of(pki_path("root.pem"))});
    ASSERT_TRUE(roots.ok()) << roots.message();
    roots_.emplace(std::move(*roots));
  }
  void TearDown() override { run_command("rm -rf " + dir_); }

  CertificateStatus signer_status(const verify::RevocationMaterial& material,
                                  int64_t moment = static_cast<int64_t>(time(nullptr))) {
    const auto statuses = verify::check_revocation(chain_, material, *roots_, moment, false);
    EXPECT_EQ(statuses.size(), 2u);
    return statuses.empty() ? CertificateStatus{} : statuses[0];
  }

  std::string dir_;
  std::vector<X509Handle> chain_;
  std::optional<verify::TrustRoots> roots_;
};

TEST_F(VerifyRevocation, GenuineAnswersCountAndForgedOnesDoNot) {
  const Bytes genuine = ocsp_answer(dir_, pki_path("ocsp-index.txt"), pki_path("ocsp.pem"), pki_path("ocsp.key"));
  CertificateStatus status = signer_status({{}, {genuine}});
  EXPECT_EQ(status.status, "revoked");
  EXPECT_EQ(status.source, "ocsp");
  EXPECT_TRUE(status.from_document);

  // The same database with the signer marked valid, answered by a signer
  // certificate of the intermediate that carries no OCSP signing right.
  run_command("sed -E 's/^R\\t([^\\t]*)\\t[^\\t]*\\t/V\\t\\1\\t\\t/' " + pki_path("ocsp-index.txt") + " > " + dir_ +
              "/forged-index.txt");
  const Bytes forged = ocsp_answer(dir_, dir_ + "/forged-index.txt", pki_path("leaf-urls.pem"), pki_path("leaf.key"));
  status = signer_status({{}, {forged}});
  EXPECT_EQ(status.status, "unknown");
  EXPECT_NE(status.rejected.find("not signed by the issuer or its responder"), std::string::npos) << status.rejected;

  // The forged answer does not hide the genuine CRL.
  status = signer_status({{read_pki("crl-revoked.der")}, {forged}});
  EXPECT_EQ(status.status, "revoked");
  EXPECT_EQ(status.source, "crl");

  // A CRL whose signature no longer matches its content.
  Bytes tampered = read_pki("crl-revoked.der");
  tampered[tampered.size() - 5] ^= 0x01;  // inside the signature value
  status = signer_status({{tampered}, {}});
  EXPECT_EQ(status.status, "unknown");
  EXPECT_EQ(status.rejected, "CRL not signed by the issuer");
}

// An answer must speak for the validation time: one whose next update had
// passed by then counts as none, and the report says why; one made after
// it counts; a stale list that revokes the certificate before then still
// revokes it.
TEST_F(VerifyRevocation, StaleAnswersCountAsNone) {
  run_command("sed -E 's/^R\\t([^\\t]*)\\t[^\\t]*\\t/V\\t\\1\\t\\t/' " + pki_path("ocsp-index.txt") + " > " + dir_ +
              "/valid-index.txt");
  // "good", next update a day after it was made.
  const Bytes good_for_a_day = ocsp_answer(dir_, dir_ + "/valid-index.txt", pki_path("ocsp.pem"), pki_path("ocsp.key"),
                                           "-ndays 1");
  const int64_t now = static_cast<int64_t>(time(nullptr));
  const int64_t day = 86400;
  const struct {
    const char* name;
    verify::RevocationMaterial material;
    int64_t moment;
    const char* status;
    const char* source;
    const char* rejected;  // the start of the reason; "" for none
  } cases[] = {
      {"CRL within its update period", {{read_pki("crl-fresh.der")}, {}}, now, "good", "crl", ""},
      {"CRL past its next update", {{read_pki("crl-stale.der")}, {}}, now, "unknown", "", "CRL not current at "},
      {"CRL past its next update that lists the certificate", {{read_pki("crl-revoked-stale.der")}, {}}, now,
       "revoked", "crl", ""},
      {"OCSP answer within its update period", {{}, {good_for_a_day}}, now, "good", "ocsp", ""},
      {"OCSP answer made after the validation time", {{}, {good_for_a_day}}, now - day, "good", "ocsp", ""},
      {"OCSP answer past its next update", {{}, {good_for_a_day}}, now + 3 * day, "unknown", "",
       "OCSP answer not current at "},
      {"a stale OCSP answer beside a current CRL", {{read_pki("crl-fresh.der")}, {good_for_a_day}}, now + 3 * day,
       "good", "crl", "OCSP answer not current at "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CertificateStatus status = signer_status(c.material, c.moment);
    EXPECT_EQ(status.status, c.status);
    EXPECT_EQ(status.source, c.source);
    if (*c.rejected == '\0') {
      EXPECT_EQ(status.rejected, "");
    } else {
      EXPECT_EQ(status.rejected.rfind(c.rejected, 0), 0u) << status.rejected;
      EXPECT_NE(status.rejected.find("had passed"), std::string::npos) << status.rejected;
    }
  }
}

}  // namespace
}  // namespace ovlix::test
