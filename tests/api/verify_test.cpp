// ovlix_verify through the shared library: our own outputs at every PAdES
// level and negative controls made here, each judged by the report and by
// independent validators (pdfsig for the signature math and coverage,
// pyHanko's validator for the level and the changes after signing); and
// the signed files of the shared corpus against pdfsig.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "api_support.h"
#include "pdf_checks.h"
#include "pdf_fixture.h"
#include "pki_service.h"
#include "test_support.h"

namespace ovlix::test {
namespace {

using nlohmann::json;

json verify(const Bytes& pdf, const json& options) {
  const std::string text = options.dump();
  const Call call = take_call([&](uint8_t** out, size_t* len) {
    return ovlix_verify(pdf.data(), pdf.size(), text.c_str(), out, len);
  });
  EXPECT_TRUE(call.ok()) << call.text();
  json report = json::parse(call.text(), nullptr, false);
  EXPECT_FALSE(report.is_discarded()) << call.text();
  return report;
}

std::string read_text(const std::string& path) {
  const Bytes bytes = read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

// The pdfsig entry of a field, or null.
const SignatureReport* pdfsig_entry(const PdfCheck& check, const std::string& field) {
  for (const SignatureReport& s : check.signatures) {
    if (s.field == field) return &s;
  }
  return nullptr;
}

// Our integrity and coverage verdicts agree with pdfsig's for every
// signature pdfsig reports (it does not check document timestamps).
void expect_pdfsig_agrees(const Bytes& pdf, const json& report, const std::string& password = "") {
  const PdfCheck check = check_pdf(pdf, password);
  for (const json& s : report["signatures"]) {
    if (s["kind"] != "signature") continue;
    const SignatureReport* theirs = pdfsig_entry(check, s["field"]);
    if (theirs == nullptr) {
      ADD_FAILURE() << "pdfsig does not list " << s["field"] << "\n" << check.pdfsig_output;
      continue;
    }
    EXPECT_EQ(s["integrity"]["intact"].get<bool>(), theirs->validation == "Signature is Valid.")
        << s["field"] << ": " << theirs->validation << "\n" << s.dump(2);
    if (s["integrity"]["intact"] == true) {
      EXPECT_EQ(s["coverage"]["whole_file"].get<bool>(), theirs->total_document) << s.dump(2);
    }
  }
}

// A copy of `pdf` with one more update that sets page 1's /Rotate: a change
// no signature permission allows. The update is a classic cross-reference
// section after whatever the file ends with.
Bytes with_rotated_first_page(const Bytes& pdf) {
  auto doc = open_pdf(pdf);
  QPDFObjectHandle page = doc->getAllPages().at(0);
  QPDFObjectHandle changed = page.shallowCopy();
  changed.replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
  const std::string text(pdf.begin(), pdf.end());
  const size_t at = text.rfind("startxref");
  const long long previous = std::atoll(text.c_str() + text.find_first_of("0123456789", at));
  Bytes out = pdf;
  std::string update = "\n";
  const size_t object_at = out.size() + update.size();
  update += std::to_string(page.getObjectID()) + " " + std::to_string(page.getGeneration()) + " obj\n" +
            changed.unparse() + "\nendobj\n";
  const size_t xref_at = out.size() + update.size();
  char entry[32];
  std::snprintf(entry, sizeof entry, "%010zu %05d n \n", object_at, page.getGeneration());
  update += "xref\n0 1\n0000000000 65535 f \n" + std::to_string(page.getObjectID()) + " 1\n" + entry;
  update += "trailer\n<< /Size " + std::to_string(doc->getTrailer().getKey("/Size").getIntValue()) + " /Root " +
            doc->getTrailer().getKey("/Root").unparse() + " /Prev " + std::to_string(previous) +
            " >>\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
  out.insert(out.end(), update.begin(), update.end());
  return out;
}

// A PKI whose certificates name OCSP and CRL services of a local service,
// which answers for them (the revoked signer reads as revoked).
class VerifyLevels : public ::testing::Test {
 protected:
  void SetUp() override {
    pki_ = make_temp_dir();
    run_command("cp " + pki_dir() + "/*.key " + pki_ + "/");  // spares the key generation
    const auto made = run_command("bash " + std::string(OVLIX_SOURCE_DIR) + "/tests/pki/make_test_pki.sh " + pki_ +
                                  " " + service_.base_url());
    ASSERT_EQ(made.exit_code, 0) << made.output;
    for (const char* file : {"crl-fresh.der", "crl-fresh.pem", "inter.der", "crl-revoked.der"}) {
      service_.put_static(file, read_file(pki_ + "/" + file));
    }
    service_.use_pki(pki_);
    root_ = pki_ + "/root.pem";
  }
  void TearDown() override { run_command("rm -rf " + pki_); }

  Bytes credentials(const std::string& signer) const {
    Bytes pem;
    for (const std::string& file : {std::string("leaf.key"), signer, std::string("inter.pem"), std::string("root.pem")}) {
      const Bytes part = read_file(pki_ + "/" + file);
      pem.insert(pem.end(), part.begin(), part.end());
    }
    return pem;
  }

  Bytes sign(const std::string& members, const std::string& signer = "leaf-urls.pem", const Bytes& pdf = make_pdf({})) {
    const std::string options = "{\"tsa_url\":\"" + service_.url("/tsa") + "\"" + (members.empty() ? "" : ",") + members + "}";
    const Call call = call_sign(pdf, credentials(signer), options);
    EXPECT_TRUE(call.ok()) << members << ": " << call.text();
    return call.out;
  }

  json trusting_root() const { return {{"trust", json::array({read_text(root_)})}}; }

  PkiService service_;
  std::string pki_;
  std::string root_;
};

TEST_F(VerifyLevels, OwnOutputsAtEveryLevelAgreeWithPdfsigAndPyhanko) {
  struct Case {
    const char* level;
    std::string members;
    size_t entries;
  } cases[] = {
      {"B-B", "", 1},
      {"B-T", "\"timestamp\":true", 1},
      {"B-LT", "\"timestamp\":true,\"ltv\":true", 1},
      {"B-LTA", "\"timestamp\":true,\"lta\":true", 2},
  };
  bool pyhanko_skipped = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    const Bytes pdf = sign(c.members);
    const json report = verify(pdf, trusting_root());
    ASSERT_EQ(report["signatures"].size(), c.entries) << report.dump(2);
    const json& s = report["signatures"][0];
    EXPECT_EQ(report["verdict"], "valid") << report.dump(2);
    EXPECT_EQ(s["pades_level"], c.level) << s.dump(2);
    EXPECT_EQ(s["signer"]["subject"], "O=Ovlix Tests,CN=Ovlix Test Signer With URLs");
    EXPECT_EQ(s["signer"]["issuer"], "O=Ovlix Tests,CN=Ovlix Test Intermediate");
    EXPECT_EQ(s["sub_filter"], "ETSI.CAdES.detached");
    EXPECT_EQ(s["digest_algorithm"], "sha256");
    EXPECT_EQ(s["chain"]["certificates"].size(), 3u);
    EXPECT_EQ(s["modifications"]["allowed"], true);
    EXPECT_EQ(s["coverage"]["whole_file"], std::string(c.level) == "B-B" || std::string(c.level) == "B-T");
    if (std::string(c.level) != "B-B") {
      EXPECT_EQ(s["timestamp"]["valid"], true) << s.dump(2);
      EXPECT_EQ(s["validation_time_source"], "signature timestamp");
    }
    if (c.entries == 2) {
      const json& stamp = report["signatures"][1];
      EXPECT_EQ(stamp["kind"], "document_timestamp");
      EXPECT_EQ(stamp["verdict"], "valid") << stamp.dump(2);
      // Only the authority's certificates and answers come after it.
      EXPECT_EQ(stamp["modifications"]["allowed"], true);
      for (const json& change : stamp["modifications"]["changes"]) EXPECT_EQ(change["kind"], "security_store") << stamp.dump(2);
    }
    expect_pdfsig_agrees(pdf, report);
    const PyhankoCheck pyhanko = pyhanko_check(pdf, {root_, "", c.level});
    if (pyhanko.skipped) {
      pyhanko_skipped = true;
      continue;
    }
    EXPECT_TRUE(pyhanko.passed()) << pyhanko.output;
  }
  if (pyhanko_skipped) GTEST_SKIP() << "pyHanko's validator is not there";
}

// Each control breaks one thing; the report names it, and pdfsig or
// pyHanko reach the same verdict.
TEST_F(VerifyLevels, NegativeControls) {
  const Bytes lt = sign("\"timestamp\":true,\"ltv\":true");
  const json lt_report = verify(lt, trusting_root());
  const std::vector<int64_t> range = lt_report["signatures"][0]["coverage"]["byte_range"];
  const size_t signed_end = static_cast<size_t>(range[2] + range[3]);

  Bytes inside = lt;
  inside[static_cast<size_t>(range[1]) / 2] ^= 0x01;
  Bytes outside = lt;
  outside[lt.size() - 40] = outside[lt.size() - 40] == ' ' ? '\n' : ' ';  // in the store's update, not signed
  const Bytes truncated(lt.begin(), lt.begin() + static_cast<std::ptrdiff_t>(signed_end - 100));

  struct Case {
    const char* name;
    Bytes pdf;
    json options;
    const char* verdict;
    bool intact;
    const char* problem;  // part of one of the report's problems; "" for none
    std::string pyhanko_trust = "";  // run pyHanko's validator with this root (it must fail too)
  };
  const json other_root = {{"trust", json::array({read_text(pki_ + "/ec.pem")})}};
  std::vector<Case> cases = {
      {"byte changed inside the range", inside, trusting_root(), "invalid", false, "digest of the signed bytes", root_},
      {"byte changed outside the range", outside, trusting_root(), "valid", true, ""},
      {"truncated file", truncated, trusting_root(), "invalid", false, "past the end of the file"},
      {"revoked signer", sign("", "leaf-revoked.pem"), trusting_root(), "invalid", true, "revoked"},
      {"expired signer", sign("", "leaf-expired.pem"), trusting_root(), "not_trusted", true, "certificate has expired", root_},
      {"untrusted root", sign(""), other_root, "not_trusted", true, "not trusted", pki_ + "/ec.pem"},
  };
  cases[3].options["online"] = true;  // the revoked signer's status comes from the responder
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json report = verify(c.pdf, c.options);
    ASSERT_EQ(report["signatures"].size(), 1u) << report.dump(2);
    const json& s = report["signatures"][0];
    EXPECT_EQ(s["verdict"], c.verdict) << s.dump(2);
    EXPECT_EQ(s["integrity"]["intact"], c.intact) << s.dump(2);
    EXPECT_EQ(report["verdict"], c.verdict);
    if (*c.problem != '\0') {
      EXPECT_NE(s["problems"].dump().find(c.problem), std::string::npos) << s.dump(2);
    } else {
      EXPECT_TRUE(s["problems"].empty()) << s.dump(2);
    }
    if (c.pdf.size() != truncated.size()) expect_pdfsig_agrees(c.pdf, report);
    if (c.pyhanko_trust.empty()) continue;
    const PyhankoCheck pyhanko = pyhanko_check(c.pdf, {c.pyhanko_trust, "", ""});
    if (!pyhanko.skipped) {
      EXPECT_NE(pyhanko.output.find("pyhanko-level: FAIL"), std::string::npos) << pyhanko.output;
    }
  }
  // pdfsig says the truncated file's signature is not valid either.
  const PdfCheck check = check_pdf(truncated);
  for (const SignatureReport& s : check.signatures) EXPECT_NE(s.validation, "Signature is Valid.") << check.pdfsig_output;
}

// A certification that allows form filling: a page changed afterwards
// breaks it, a security store update does not.
TEST_F(VerifyLevels, PageChangedAfterCertification) {
  const Bytes certified = sign("\"certify\":2");
  const json before = verify(certified, trusting_root());
  ASSERT_EQ(before["verdict"], "valid") << before.dump(2);
  EXPECT_EQ(before["signatures"][0]["certification"], true);
  EXPECT_EQ(before["signatures"][0]["docmdp_permission"], 2);

  const Bytes rotated = with_rotated_first_page(certified);
  const json after = verify(rotated, trusting_root());
  const json& s = after["signatures"][0];
  EXPECT_EQ(s["verdict"], "invalid") << s.dump(2);
  EXPECT_EQ(s["integrity"]["intact"], true);
  EXPECT_EQ(s["modifications"]["allowed"], false);
  ASSERT_EQ(s["modifications"]["changes"].size(), 1u) << s.dump(2);
  EXPECT_EQ(s["modifications"]["changes"][0]["kind"], "other");
  // pdfsig still finds the signature math sound, over part of the file.
  expect_pdfsig_agrees(rotated, after);
  const PyhankoCheck pyhanko = pyhanko_check(rotated, {root_, "", ""});
  if (pyhanko.skipped) GTEST_SKIP() << pyhanko.output;
  EXPECT_FALSE(pyhanko.passed()) << pyhanko.output;
  EXPECT_NE(pyhanko.output.find("FAIL"), std::string::npos) << pyhanko.output;
}

TEST(Verify, FileWithoutSignaturesAndBadArguments) {
  const json report = verify(make_pdf({}), json::object());
  EXPECT_EQ(report["verdict"], "no_signatures");
  EXPECT_EQ(report["signature_count"], 0);

  const Bytes pdf = make_pdf({});
  const auto call = [&](const Bytes& input, const char* options) {
    return take_call([&](uint8_t** out, size_t* len) { return ovlix_verify(input.data(), input.size(), options, out, len); });
  };
  EXPECT_EQ(call(pdf, "{\"time\":\"yesterday\"}").text(), "time: not a date: yesterday");
  EXPECT_EQ(call(pdf, "{\"trust\":[\"no pem here\"]}").text(), "trust: no certificate in PEM text 1");
  EXPECT_EQ(call(Bytes{'x'}, "{}").status, OVLIX_ERROR);
  EXPECT_EQ(call(pdf, "{").text().rfind("options JSON: ", 0), 0u);
}

// The time option moves validation: before the test PKI's certificates
// were issued, the chain is not valid.
TEST(Verify, TimeOptionSetsTheValidationTime) {
  const Call signed_pdf = call_sign(make_pdf({}), signer_p12(), with_password());
  ASSERT_TRUE(signed_pdf.ok()) << signed_pdf.text();
  json options = {{"trust", json::array({read_text(pki_path("root.pem"))})}};
  EXPECT_EQ(verify(signed_pdf.out, options)["verdict"], "valid");
  options["time"] = "2001-01-01T00:00:00Z";
  const json report = verify(signed_pdf.out, options);
  EXPECT_EQ(report["verdict"], "not_trusted");
  EXPECT_EQ(report["signatures"][0]["validation_time"], "2001-01-01T00:00:00Z");
  EXPECT_EQ(report["signatures"][0]["validation_time_source"], "option");
}

struct CorpusEntry {
  std::string file;
  std::string password;
};

std::vector<CorpusEntry> signed_corpus_files() {
  std::vector<CorpusEntry> out;
  std::ifstream manifest(std::string(OVLIX_CORPUS_DIR) + "/MANIFEST.tsv");
  std::string line;
  std::getline(manifest, line);
  while (std::getline(manifest, line)) {
    std::vector<std::string> columns;
    std::stringstream row(line);
    std::string column;
    while (std::getline(row, column, '\t')) columns.push_back(column);
    if (columns.size() < 23 || !columns[0].ends_with(".pdf") || columns[8] == "unopenable") continue;
    if (columns[22].rfind("0 ", 0) == 0) continue;  // "0 signed / ..."
    out.push_back({columns[0], columns[6] == "-" || columns[6] == "(empty)" ? "" : columns[6]});
  }
  return out;
}

// Every signed file of the shared corpus: our integrity and coverage
// verdicts are pdfsig's.
TEST(VerifyCorpus, SignedFilesAgreeWithPdfsig) {
  const std::vector<CorpusEntry> files = signed_corpus_files();
  if (files.empty()) {
    if (shared_folder_required()) FAIL() << "the shared corpus is not there";
    GTEST_SKIP() << "the shared corpus is not there (" << OVLIX_CORPUS_DIR << ")";
  }
  for (const CorpusEntry& entry : files) {
    SCOPED_TRACE(entry.file);
    const Bytes pdf = read_file(std::string(OVLIX_CORPUS_DIR) + "/" + entry.file);
    json options = json::object();
    if (!entry.password.empty()) options["password"] = entry.password;
    const json report = verify(pdf, options);
    if (report.is_discarded()) continue;
    EXPECT_GT(report["signature_count"].get<int>(), 0) << report.dump(2);
    expect_pdfsig_agrees(pdf, report, entry.password);
  }
}

}  // namespace
}  // namespace ovlix::test
