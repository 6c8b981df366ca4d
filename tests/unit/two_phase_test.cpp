// Two-phase signing: begin_signature, a signature value made by
// `openssl pkeyutl` as the outside party, finish_signature; judged by
// pdfsig, openssl cms -verify, pyHanko's validator and our verifier.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "last_signature.h"
#include "ops/two_phase.h"
#include "ops/verify.h"
#include "pdf_checks.h"
#include "pdf_fixture.h"
#include "pki_service.h"
#include "test_signers.h"
#include "test_support.h"

namespace ovlix {
namespace {

using namespace test;
using nlohmann::json;

CommandResult openssl_cms_verify(const LastSignature& parts) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/sig.der", parts.cms);
  write_file(dir + "/data.bin", parts.covered);
  auto result = run_command("openssl cms -verify -binary -inform DER -in " + dir + "/sig.der -content " + dir +
                            "/data.bin -CAfile " + pki_path("root.pem") + " -purpose any -out /dev/null");
  run_command("rm -rf " + dir);
  return result;
}

// Our verifier's entry for the last signature.
json our_verdict(const Bytes& pdf) {
  auto report = verify_pdf(pdf, json{{"trust", json::array({std::string(as_text(read_pki("root.pem")))})}}.dump());
  EXPECT_TRUE(report.ok()) << report.message();
  if (!report.ok()) return {};
  const json parsed = json::parse(*report);
  return parsed["signatures"].back();
}

struct SignerCase {
  const char* name;
  const char* key;           // in the signers' folder
  const char* certificates;  // signer then chain, PEM
  const char* options;       // begin's
  const char* pkeyutl;       // arguments of the outside party
  bool raw_ecdsa;            // hand the ECDSA value over as r||s
  bool classic_validators;   // pdfsig and openssl cms know the algorithm
  const char* algorithm;     // the scheme begin reports
};

const SignerCase kSignerCases[] = {
    {"rsa_pkcs1", "rsa.key", "rsa.pem", "{}", "-pkeyopt digest:sha256", false, true, "rsa-pkcs1"},
    {"rsa_pkcs1_sha512", "rsa.key", "rsa.pem", R"({"hash_algo":"sha512","pades":false})",
     "-pkeyopt digest:sha512", false, true, "rsa-pkcs1"},
    {"rsa_pss", "rsa.key", "rsa.pem", R"({"rsa_pss":true})",
     "-pkeyopt rsa_padding_mode:pss -pkeyopt rsa_pss_saltlen:digest -pkeyopt digest:sha256", false, true,
     "rsa-pss"},
    {"rsa_attributes", "rsa.key", "rsa.pem", R"({"to_sign":"attributes"})", "-rawin -digest sha256", false, true,
     "rsa-pkcs1"},
    {"ecdsa_der", "p256.key", "p256.pem", "{}", "", false, true, "ecdsa"},
    {"ecdsa_raw", "p256.key", "p256.pem", R"({"hash_algo":"sha384"})", "", true, true, "ecdsa"},
    {"ed25519", "ed25519.key", "ed25519.pem", R"({"to_sign":"attributes"})", "-rawin", false, false, "ed25519"},
    {"ed448", "ed448.key", "ed448.pem", "{}", "-rawin", false, false, "ed448"},
};

class TwoPhase : public ::testing::TestWithParam<SignerCase> {};

TEST_P(TwoPhase, OutsideValueValidatesEverywhere) {
  const SignerCase& c = GetParam();
  const Bytes input = make_pdf({});
  auto begun = begin_signature(input, read_file(signer_file(c.certificates)), c.options);
  ASSERT_TRUE(begun.ok()) << begun.message();
  EXPECT_EQ(scheme_name(begun->scheme), c.algorithm);
  Bytes value = pkeyutl_sign(c.key, begun->to_sign, c.pkeyutl);
  if (c.raw_ecdsa) value = raw_ecdsa(value, 32);
  auto finished = finish_signature(begun->state, value, "{}");
  ASSERT_TRUE(finished.ok()) << finished.message();
  const Bytes pdf = finished->joined();
  ASSERT_EQ(Bytes(pdf.begin(), pdf.begin() + static_cast<std::ptrdiff_t>(input.size())), input);

  const json ours = our_verdict(pdf);
  EXPECT_EQ(ours["integrity"]["signature_valid"], true) << ours.dump(2);
  EXPECT_EQ(ours["integrity"]["intact"], true) << ours.dump(2);
  EXPECT_EQ(ours["verdict"], "valid") << ours.dump(2);
  if (c.classic_validators) {
    const PdfCheck pdfsig = check_pdf(pdf);
    EXPECT_TRUE(last_signature_valid_and_total(pdfsig)) << pdfsig.pdfsig_output;
    const auto openssl = openssl_cms_verify(last_signature(pdf));
    EXPECT_EQ(openssl.exit_code, 0) << openssl.output;
  }
  const bool pades = json::parse(c.options).value("pades", true);
  const PyhankoCheck pyhanko =
      pyhanko_check(pdf, {.trust_pem_path = pki_path("root.pem"), .expect_level = pades ? "B-B" : ""});
  if (pyhanko.skipped) GTEST_SKIP() << pyhanko.output;
  EXPECT_TRUE(pyhanko.passed()) << pyhanko.output;
}

INSTANTIATE_TEST_SUITE_P(Keys, TwoPhase, ::testing::ValuesIn(kSignerCases),
                         [](const ::testing::TestParamInfo<SignerCase>& info) { return info.param.name; });

// Each refusal names its cause and gives no PDF.
TEST(TwoPhaseRefusals, ChangedStatesAndWrongValues) {
  const Bytes input = make_pdf({});
  const Bytes rsa_certificates = read_file(signer_file("rsa.pem"));
  auto begun = begin_signature(input, rsa_certificates, "{}");
  ASSERT_TRUE(begun.ok()) << begun.message();
  const Bytes good = pkeyutl_sign("rsa.key", begun->to_sign, "-pkeyopt digest:sha256");
  ASSERT_TRUE(finish_signature(begun->state, good, "{}").ok());

  const std::string kDoesNotVerify =
      "the signature value does not verify with the signer certificate's key (wrong key, algorithm or digest)";
  Bytes changed = begun->state;
  changed[changed.size() / 2] ^= 0x01;
  const Bytes truncated(begun->state.begin(), begun->state.end() - 1);
  Bytes newer = begun->state;
  newer[20] = 2;
  // A state rewritten with a fresh checksum (which is no MAC) whose
  // placeholder lies past the document's end.
  auto decoded = decode_signing_state(begun->state);
  ASSERT_TRUE(decoded.ok()) << decoded.message();
  decoded->placeholder.contents_close = decoded->pdf.size() + 100;
  const Bytes forged = encode_signing_state(*decoded);
  auto pss = begin_signature(input, rsa_certificates, R"({"rsa_pss":true})");
  ASSERT_TRUE(pss.ok()) << pss.message();
  auto sha384 = begin_signature(input, rsa_certificates, R"({"hash_algo":"sha384"})");
  ASSERT_TRUE(sha384.ok()) << sha384.message();

  struct Refusal {
    const char* what;
    Bytes state;
    Bytes value;
    std::string message;
  };
  const Refusal refusals[] = {
      {"changed state", changed, good, "the signing state is damaged or truncated (its checksum does not match)"},
      {"truncated state", truncated, good, "the signing state is damaged or truncated (its checksum does not match)"},
      {"foreign state", input, good, "not an Ovlix signing state"},
      {"later version", newer, good, "signing state version 2 is not supported (this library reads version 1)"},
      {"placeholder outside the document", forged, good, "the signing state is malformed"},
      {"wrong key", begun->state, pkeyutl_sign("p256.key", begun->to_sign, ""), kDoesNotVerify},
      {"another digest", begun->state,
       pkeyutl_sign("rsa.key", sha384->to_sign, "-pkeyopt digest:sha384"), kDoesNotVerify},
      {"PKCS#1 value for PSS", pss->state, pkeyutl_sign("rsa.key", pss->to_sign, "-pkeyopt digest:sha256"),
       kDoesNotVerify},
      {"PSS value for PKCS#1", begun->state,
       pkeyutl_sign("rsa.key", begun->to_sign,
                    "-pkeyopt rsa_padding_mode:pss -pkeyopt rsa_pss_saltlen:digest -pkeyopt digest:sha256"),
       kDoesNotVerify},
      {"the digest hashed again", begun->state,
       pkeyutl_sign("rsa.key", begun->to_sign, "-rawin -digest sha256"), kDoesNotVerify},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    auto result = finish_signature(r.state, r.value, "{}");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), r.message);
  }
}

TEST(TwoPhaseRefusals, BeginRefusesWhatTheKeyCannotDo) {
  const Bytes input = make_pdf({});
  const Bytes ed25519 = read_file(signer_file("ed25519.pem"));
  const Bytes ed448 = read_file(signer_file("ed448.pem"));
  struct Refusal {
    const Bytes* certificates;
    const char* options;
    const char* message;
  };
  const Refusal refusals[] = {
      {&ed25519, R"({"hash_algo":"sha256"})",
       "Ed25519 signatures use SHA-512 as message digest: hash_algo \"sha256\" cannot be used (leave it out or "
       "give \"sha512\")"},
      {&ed448, R"({"hash_algo":"sha512"})",
       "Ed448 signatures use SHAKE256 as message digest: hash_algo \"sha512\" cannot be used (leave it out or "
       "give \"shake256\")"},
      {&ed25519, R"({"to_sign":"digest"})", "Ed25519 keys sign the message itself: to_sign must be \"attributes\""},
      {&ed448, R"({"to_sign":"hash"})", "to_sign: 'hash' is neither \"digest\" nor \"attributes\""},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.options);
    auto result = begin_signature(input, *r.certificates, r.options);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), r.message);
  }
  EXPECT_TRUE(begin_signature(input, ed25519, R"({"hash_algo":"sha512"})").ok());
  EXPECT_FALSE(begin_signature(input, as_bytes("not a certificate"), "{}").ok());
}

// The file variants: the same signed bytes as the memory variants, the
// prepared file named by the state and checked at finish.
TEST(TwoPhaseFiles, SameBytesAsInMemoryAndChangesToThePreparedFileRefused) {
  const std::string dir = make_temp_dir();
  const Bytes input = make_pdf({});
  const std::string in_path = dir + "/in.pdf";
  write_file(in_path, input);
  const Bytes certificates = read_file(signer_file("rsa.pem"));
  const std::string options = R"({"signing_time":"D:20260301120000Z","reason":"Large file"})";

  // Begun from a file, finished into another file and in place. Ed448's
  // digest (SHAKE256, 64 bytes) is taken over the prepared file too.
  const struct {
    const char* key;
    const char* certificates;
    const char* pkeyutl_arguments;
    bool poppler_reads_it;  // pdfsig knows no SHAKE256
  } signers[] = {
      {"rsa.key", "rsa.pem", "-pkeyopt digest:sha256", true},
      {"ed448.key", "ed448.pem", "-rawin", false},
  };
  for (const auto& signer : signers) {
    for (const bool in_place : {false, true}) {
      SCOPED_TRACE(std::string(signer.key) + (in_place ? ", in place" : ", into another file"));
      const Bytes signer_certificates = read_file(signer_file(signer.certificates));
      auto in_memory = begin_signature(input, signer_certificates, options);
      ASSERT_TRUE(in_memory.ok()) << in_memory.message();
      auto expected = finish_signature(
          in_memory->state, pkeyutl_sign(signer.key, in_memory->to_sign, signer.pkeyutl_arguments), "{}");
      ASSERT_TRUE(expected.ok()) << expected.message();

      const std::string prepared = dir + "/prepared.pdf";
      const std::string out = in_place ? prepared : dir + "/signed.pdf";
      auto begun = begin_signature_file(in_path, prepared, signer_certificates, options);
      ASSERT_TRUE(begun.ok()) << begun.message();
      EXPECT_EQ(begun->to_sign, in_memory->to_sign);
      auto info = signing_state_info(begun->state);
      ASSERT_TRUE(info.ok()) << info.message();
      EXPECT_EQ(json::parse(*info)["prepared_file"], prepared);
      EXPECT_LT(begun->state.size(), in_memory->state.size() - input.size()) << "the state holds the document";
      const Bytes value = pkeyutl_sign(signer.key, begun->to_sign, signer.pkeyutl_arguments);
      auto finished = finish_signature_file(begun->state, value, out, "{}");
      ASSERT_TRUE(finished.ok()) << finished.message();
      const Bytes pdf = read_file(out);
      EXPECT_TRUE(pdf == expected->joined()) << "differs from the memory variant";
      const PdfCheck pdfsig = check_pdf(pdf);
      if (signer.poppler_reads_it) {
        EXPECT_TRUE(last_signature_valid_and_total(pdfsig)) << pdfsig.pdfsig_output;
      }
      EXPECT_EQ(pdfsig.qpdf_exit, 0) << pdfsig.qpdf_output;
    }
  }

  auto begun = begin_signature_file(in_path, dir + "/prepared.pdf", certificates, options);
  ASSERT_TRUE(begun.ok()) << begun.message();
  const Bytes value = pkeyutl_sign("rsa.key", begun->to_sign, "-pkeyopt digest:sha256");
  const Bytes prepared = read_file(dir + "/prepared.pdf");
  Bytes changed = prepared;
  changed[changed.size() / 3] ^= 0x20;  // a covered byte, the size kept
  Bytes longer = prepared;
  longer.push_back('\n');
  struct Refusal {
    const char* what;
    std::optional<Bytes> prepared;  // absent: the file is gone
    std::string message;
  };
  const Refusal refusals[] = {
      {"a covered byte changed", changed,
       "the prepared document does not match the messageDigest of the signed attributes"},
      {"a byte appended", longer,
       "the prepared file " + dir + "/prepared.pdf has changed since the signing began (its size is not " +
           std::to_string(prepared.size()) + " bytes)"},
      {"the file removed", std::nullopt, "cannot open " + dir + "/prepared.pdf: No such file or directory"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    if (r.prepared) write_file(dir + "/prepared.pdf", *r.prepared);
    else std::remove((dir + "/prepared.pdf").c_str());
    auto result = finish_signature_file(begun->state, value, dir + "/refused.pdf", "{}");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), r.message);
    EXPECT_FALSE(std::filesystem::exists(dir + "/refused.pdf")) << "output written on failure";
  }

  // Each kind of state goes to its own finish.
  auto wrong_finish = finish_signature(begun->state, value, "{}");
  ASSERT_FALSE(wrong_finish.ok());
  EXPECT_EQ(wrong_finish.message(), "this signing state names its prepared file (" + dir +
                                        "/prepared.pdf): finish it with ovlix_finish_signature_file");
  auto in_memory = begin_signature(input, certificates, options);
  ASSERT_TRUE(in_memory.ok()) << in_memory.message();
  auto memory_state = finish_signature_file(in_memory->state, value, dir + "/refused.pdf", "{}");
  ASSERT_FALSE(memory_state.ok());
  EXPECT_EQ(memory_state.message(), "this signing state holds its document: finish it with ovlix_finish_signature");
  run_command("rm -rf " + dir);
}

// The state holds all the choices: a B-LTA signature whose authority
// needs credentials that only finish gives.
TEST(TwoPhaseLongTerm, ArchiveLevelThroughTwoPhases) {
  PkiService service;
  const std::string options =
      json{{"lta", true}, {"tsa_url", service.url("/tsa/auth")}, {"tsa_fallback", false}, {"reason", "Two phases"}}
          .dump();
  const Bytes input = make_pdf({});
  auto begun = begin_signature(input, read_file(signer_file("rsa.pem")), options);
  ASSERT_TRUE(begun.ok()) << begun.message();
  const Bytes value = pkeyutl_sign("rsa.key", begun->to_sign, "-pkeyopt digest:sha256");

  auto unauthorised = finish_signature(begun->state, value, "{}");
  EXPECT_FALSE(unauthorised.ok());
  const std::string auth = json{{"tsa_auth", json::array({kServiceUser, kServicePassword})}}.dump();
  const size_t asked_before = service.hits("/tsa/auth").authorization.size();
  auto finished = finish_signature(begun->state, value, auth);
  ASSERT_TRUE(finished.ok()) << finished.message();
  const Bytes pdf = finished->joined();
  // The signature timestamp and the archive timestamp, both with credentials.
  const PkiService::Hits asked = service.hits("/tsa/auth");
  ASSERT_EQ(asked.authorization.size(), asked_before + 2);
  for (size_t i = asked_before; i < asked.authorization.size(); ++i) {
    EXPECT_EQ(asked.authorization[i].rfind("Basic ", 0), 0u);
  }

  const PdfCheck pdfsig = check_pdf(pdf);
  EXPECT_EQ(pdfsig.qpdf_exit, 0) << pdfsig.qpdf_output;
  const json ours = our_verdict(pdf);
  EXPECT_EQ(ours["integrity"]["intact"], true) << ours.dump(2);
  const PyhankoCheck pyhanko =
      pyhanko_check(pdf, {.trust_pem_path = pki_path("root.pem"), .expect_level = "B-LTA"});
  if (pyhanko.skipped) GTEST_SKIP() << pyhanko.output;
  EXPECT_TRUE(pyhanko.passed()) << pyhanko.output;
}

}  // namespace
}  // namespace ovlix
