// ovlix_verify through the shared library: our own outputs at every PAdES
// level and negative controls made here, each judged by the report and by
// independent validators (pdfsig for the signature math and coverage,
// pyHanko's validator for the level and the changes after signing); and
// the signed files of the shared corpus against pdfsig.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <regex>

#include <nlohmann/json.hpp>
#include <qpdf/QPDFWriter.hh>

#include "api_support.h"
#include "corpus_manifest.h"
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
// signature pdfsig reports (it does not check document timestamps), and at
// least `expected` signatures are compared.
void expect_pdfsig_agrees(const Bytes& pdf, const json& report, size_t expected, const std::string& password = "",
                          const std::set<std::string>& fields_left_out = {}) {
  const PdfCheck check = check_pdf(pdf, password);
  size_t compared = 0;
  for (const json& s : report["signatures"]) {
    if (s["kind"] != "signature" || fields_left_out.count(s["field"].get<std::string>()) != 0) continue;
    const SignatureReport* theirs = pdfsig_entry(check, s["field"]);
    if (theirs == nullptr) {
      ADD_FAILURE() << "pdfsig does not list " << s["field"] << "\n" << check.pdfsig_output;
      continue;
    }
    ++compared;
    EXPECT_EQ(s["integrity"]["intact"].get<bool>(), theirs->validation == "Signature is Valid.")
        << s["field"] << ": " << theirs->validation << "\n" << s.dump(2);
    if (s["integrity"]["intact"] == true) {
      EXPECT_EQ(s["coverage"]["whole_file"].get<bool>(), theirs->total_document) << s.dump(2);
    }
  }
  EXPECT_GE(compared, expected) << report.dump(2) << "\n" << check.pdfsig_output;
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
    const std::string options = "{\"tsa_fallback\":false,\"tsa_url\":\"" + service_.url("/tsa") + "\"" + (members.empty() ? "" : ",") + members + "}";
    const Call call = call_sign(pdf, credentials(signer), options);
    EXPECT_TRUE(call.ok()) << members << ": " << call.text();
    return call.out;
  }

  json trusting_root() const { return {{"trust", json::array({read_text(root_)})}}; }

  // From now on the service's timestamps are signed by a TSA certificate
  // that names the service's OCSP responder, which does not know it (its
  // answers say "unknown").
  void use_tsa_naming_ocsp() {
    const std::string config = pki_ + "/tsa-ocsp.cnf";
    const std::string text = "[ext]\nbasicConstraints = critical, CA:FALSE\n"
                             "keyUsage = critical, digitalSignature, nonRepudiation\n"
                             "extendedKeyUsage = critical, timeStamping\n"
                             "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid:always\n"
                             "authorityInfoAccess = OCSP;URI:" + service_.url("/ocsp") + "\n";
    write_file(config, as_bytes(text));
    const auto made = run_command("cd " + pki_ + " && openssl req -new -key tsa.key -subj '/CN=Ovlix Test TSA/O=Ovlix Tests' "
                                  "-out tsa-ocsp.csr && openssl x509 -req -in tsa-ocsp.csr -CA inter.pem -CAkey inter.key "
                                  "-set_serial 4242 -days 30 -extfile tsa-ocsp.cnf -extensions ext -out tsa.pem");
    ASSERT_EQ(made.exit_code, 0) << made.output;
  }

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
      // The test authority names no revocation service; once the store
      // holds the intermediate's CRL (for the signer), it covers the
      // authority too.
      const json& authority = s["timestamp"]["revocation"]["certificates"][0];
      EXPECT_EQ(authority["subject"], "O=Ovlix Tests,CN=Ovlix Test TSA") << s.dump(2);
      if (std::string(c.level) == "B-T") {
        EXPECT_EQ(authority["status"], "not_checked") << s.dump(2);
      } else {
        EXPECT_EQ(authority["status"], "good") << s.dump(2);
        EXPECT_EQ(authority["from_document"], true) << s.dump(2);
      }
    }
    // What the next level lacks comes first; nothing at the top.
    const std::map<std::string, std::string> next_lack = {
        {"B-B", "B-T: no verified signature timestamp"},
        {"B-T", "B-LT: no security store"},
        {"B-LT", "B-LTA: no verified document timestamp"},
        {"B-LTA", ""}};
    if (std::string(c.level) == "B-LTA") {
      EXPECT_TRUE(s["pades_level_missing"].empty()) << s.dump(2);
    } else {
      ASSERT_FALSE(s["pades_level_missing"].empty()) << s.dump(2);
      EXPECT_EQ(s["pades_level_missing"][0].get<std::string>().rfind(next_lack.at(c.level), 0), 0u) << s.dump(2);
    }
    if (c.entries == 2) {
      const json& stamp = report["signatures"][1];
      EXPECT_EQ(stamp["kind"], "document_timestamp");
      EXPECT_EQ(stamp["verdict"], "valid") << stamp.dump(2);
      // Only the authority's certificates and answers come after it.
      EXPECT_EQ(stamp["modifications"]["allowed"], true);
      for (const json& change : stamp["modifications"]["changes"]) EXPECT_EQ(change["kind"], "security_store") << stamp.dump(2);
    }
    expect_pdfsig_agrees(pdf, report, 1);
    const PyhankoCheck pyhanko = pyhanko_check(pdf, {root_, "", c.level});
    if (pyhanko.skipped) {
      pyhanko_skipped = true;
      continue;
    }
    EXPECT_TRUE(pyhanko.passed()) << pyhanko.output;
  }
  if (pyhanko_skipped) GTEST_SKIP() << "pyHanko's validator is not there";
}

// B-LT needs validation data for the signature timestamp's authority too:
// a signer that names no revocation service (so the store gets no CRL of
// the intermediate) with an authority whose certificate names an OCSP
// responder that gives no usable answer stays at B-T.
TEST_F(VerifyLevels, TimestampAuthorityWithoutAnswerStopsAtBT) {
  use_tsa_naming_ocsp();
  const Bytes pdf = sign("\"timestamp\":true,\"ltv\":true", "leaf.pem");
  const json report = verify(pdf, trusting_root());
  const json& s = report["signatures"][0];
  EXPECT_EQ(s["verdict"], "valid") << s.dump(2);
  EXPECT_EQ(s["pades_level"], "B-T") << s.dump(2);
  EXPECT_EQ(s["revocation"]["status"], "not_checked") << s.dump(2);
  EXPECT_EQ(s["timestamp"]["revocation"]["certificates"][0]["status"], "unknown") << s.dump(2);
  ASSERT_FALSE(s["pades_level_missing"].empty()) << s.dump(2);
  const std::string lack = s["pades_level_missing"][0];
  EXPECT_EQ(lack.rfind("B-LT: no current revocation answer in the file for O=Ovlix Tests,CN=Ovlix Test TSA "
                       "(timestamp authority's chain)", 0), 0u) << lack;
  const PyhankoCheck reached_bt = pyhanko_check(pdf, {root_, "", "B-T"});
  if (reached_bt.skipped) GTEST_SKIP() << reached_bt.output;
  EXPECT_TRUE(reached_bt.passed()) << reached_bt.output;
  const PyhankoCheck reached_lt = pyhanko_check(pdf, {root_, "", "B-LT"});
  EXPECT_FALSE(reached_lt.passed()) << reached_lt.output;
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
    if (c.pdf.size() != truncated.size()) expect_pdfsig_agrees(c.pdf, report, 1);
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

// Where a signature dictionary's /ByteRange array and /Contents string lie
// in a file, read through QPDF as the file's own cross-reference data puts
// them; `nth` counts signed fields in form order.
struct SignatureSlots {
  size_t range_open = 0, range_close = 0;  // "[" and "]"
  size_t contents_open = 0;                // "<"
  size_t der_length = 0;                   // the CMS or token, without its zero padding
};

SignatureSlots signature_slots(const Bytes& pdf, size_t nth) {
  auto doc = open_pdf(pdf);
  std::vector<QPDFObjectHandle> signatures;
  for (QPDFObjectHandle field : form_fields(*doc)) {
    if (field.getKey("/V").isDictionary()) signatures.push_back(field.getKey("/V"));
  }
  EXPECT_LT(nth, signatures.size());
  if (nth >= signatures.size()) return {};
  QPDFObjectHandle sig = signatures[nth];
  SignatureSlots slots;
  slots.range_open = static_cast<size_t>(sig.getKey("/ByteRange").getParsedOffset());
  slots.range_close = std::string(pdf.begin(), pdf.end()).find(']', slots.range_open);
  slots.contents_open = static_cast<size_t>(sig.getKey("/Contents").getParsedOffset());
  const std::string der = sig.getKey("/Contents").getStringValue();
  const auto byte = [&](size_t i) { return static_cast<size_t>(static_cast<uint8_t>(der.at(i))); };
  EXPECT_EQ(byte(0), 0x30u);
  const size_t length_bytes = byte(1) & 0x7F;
  size_t length = 0;
  for (size_t i = 0; i < length_bytes; ++i) length = length << 8 | byte(2 + i);
  slots.der_length = 2 + length_bytes + length;
  return slots;
}

// The file with a signature's /ByteRange rewritten in place (the writer
// pads the array with spaces, so it keeps its width).
Bytes with_byte_range(const Bytes& pdf, size_t nth, const std::vector<int64_t>& numbers) {
  const SignatureSlots slots = signature_slots(pdf, nth);
  std::string text = "[";
  for (int64_t n : numbers) text += std::to_string(n) + " ";
  const size_t width = slots.range_close - slots.range_open;
  EXPECT_LE(text.size(), width);
  text.resize(width, ' ');
  Bytes out = pdf;
  std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(slots.range_open));
  return out;
}

// The wrapping attack: the unsigned gap keeps the signature value, then
// closes the dictionary early and holds a second catalog, page tree and
// page; the signed bytes and the byte range stay as they were.
Bytes wrapped(const Bytes& pdf, size_t nth) {
  const SignatureSlots slots = signature_slots(pdf, nth);
  const size_t hex_end = slots.contents_open + 1 + 2 * slots.der_length;
  std::string after = ">>>\nendobj\n"
                      "9001 0 obj\n<</Type/Catalog/Pages 9002 0 R>>\nendobj\n"
                      "9002 0 obj\n<</Type/Pages/Kids[9003 0 R]/Count 1>>\nendobj\n"
                      "9003 0 obj\n<</Type/Page/Parent 9002 0 R/MediaBox[0 0 200 200]>>\nendobj\n";
  Bytes out = pdf;
  size_t at = hex_end;
  for (char c : after) out.at(at++) = static_cast<uint8_t>(c);
  // The rest of the gap, up to the value's old closing ">", becomes blank.
  for (; out.at(at) != '>'; ++at) out[at] = ' ';
  out[at] = ' ';
  return out;
}

// The file with a signature's /ByteRange set to the one part [0 a] (a: the
// offset of its /Contents string) and a new value over exactly that part,
// signed by `openssl cms` with the test signer: the digest matches, only the
// range is wrong.
Bytes signed_over_first_part(const Bytes& pdf, size_t nth, const std::string& pki) {
  const SignatureSlots slots = signature_slots(pdf, nth);
  const int64_t a = static_cast<int64_t>(slots.contents_open);
  Bytes out = with_byte_range(pdf, nth, {0, a});
  const std::string dir = make_temp_dir();
  write_file(dir + "/part.bin", ByteView(out.data(), slots.contents_open));
  const CommandResult made = run_command("openssl cms -sign -binary -md sha256 -in " + dir + "/part.bin -signer " +
                                         pki + "/leaf-urls.pem -inkey " + pki + "/leaf.key -certfile " + pki +
                                         "/inter.pem -outform DER -out " + dir + "/value.der");
  EXPECT_EQ(made.exit_code, 0) << made.output;
  const std::string hex = to_hex(read_file(dir + "/value.der"));
  run_command("rm -rf " + dir);
  const size_t room = std::string(out.begin(), out.end()).find('>', slots.contents_open) - slots.contents_open - 1;
  EXPECT_LE(hex.size(), room);
  std::string padded = hex;
  padded.resize(room, '0');
  std::copy(padded.begin(), padded.end(), out.begin() + a + 1);
  return out;
}

// A byte range counts only when it covers its revision: two parts, the
// first from 0, in order, inside the file, the gap exactly the signature's
// own /Contents and the end at a revision's end. Each broken rule gives
// "invalid" with its reason (in the report, the CLI's summary and its exit
// code), whether or not the digest still matches; pdfsig never calls such a
// signature valid over the whole document, and pyHanko fails it (or calls
// a document timestamp's coverage unclear).
TEST_F(VerifyLevels, ByteRangesThatDoNotCoverTheirRevision) {
  const Bytes signed_pdf = sign("");
  const json base = verify(signed_pdf, trusting_root());
  ASSERT_EQ(base["verdict"], "valid") << base.dump(2);
  const std::vector<int64_t> r = base["signatures"][0]["coverage"]["byte_range"];
  const int64_t a = r[1], b = r[2], c = r[3];
  const Bytes archived = sign("\"timestamp\":true,\"lta\":true");
  ASSERT_EQ(verify(archived, trusting_root())["verdict"], "valid");

  struct Case {
    const char* name;
    Bytes pdf;
    size_t entry;          // the report entry broken
    const char* problem;   // exactly the coverage problem
    bool digest_matches;
  };
  const std::vector<Case> cases = {
      {"data after the value inside the gap", wrapped(signed_pdf, 0), 0,
       "the byte range's gap holds more than the signature value", true},
      {"document timestamp with data after its value", wrapped(archived, 1), 1,
       "the byte range's gap holds more than the signature value", true},
      {"gap wider on the left", with_byte_range(signed_pdf, 0, {0, a - 6, b, c}), 0,
       "the byte range's gap holds more than the signature value", false},
      {"gap wider on the right", with_byte_range(signed_pdf, 0, {0, a, b + 6, c - 6}), 0,
       "the byte range's gap holds more than the signature value", false},
      {"overlapping parts", with_byte_range(signed_pdf, 0, {0, b + 10, b, c}), 0, "the byte ranges overlap", false},
      {"one part", with_byte_range(signed_pdf, 0, {0, b + c}), 0, "the byte range has one part", false},
      {"one part, signed as it is", signed_over_first_part(signed_pdf, 0, pki_), 0, "the byte range has one part",
       true},
      {"first part not at 0", with_byte_range(signed_pdf, 0, {4, a - 4, b, c}), 0,
       "the byte range does not start at 0", false},
      {"past the end of the file", with_byte_range(signed_pdf, 0, {0, a, b, c + 100}), 0,
       "the /ByteRange reaches past the end of the file", false},
      {"ending inside its revision", with_byte_range(signed_pdf, 0, {0, a, b, c - 20}), 0,
       "the byte range does not end where a revision ends", false},
  };
  const std::string dir = make_temp_dir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json report = verify(c.pdf, trusting_root());
    ASSERT_GT(report["signatures"].size(), c.entry) << report.dump(2);
    const json& s = report["signatures"][c.entry];
    EXPECT_EQ(s["verdict"], "invalid") << s.dump(2);
    EXPECT_EQ(report["verdict"], "invalid");
    EXPECT_EQ(s["coverage"]["covers_revision"], false) << s.dump(2);
    EXPECT_EQ(s["coverage"]["problem"], c.problem) << s.dump(2);
    EXPECT_EQ(s["coverage"]["whole_file"], false) << s.dump(2);
    EXPECT_EQ(s["integrity"]["digest_matches"], c.digest_matches) << s.dump(2);
    if (c.digest_matches) EXPECT_EQ(s["integrity"]["intact"], true) << s.dump(2);

    const std::string file = dir + "/case.pdf";
    write_file(file, c.pdf);
    const CommandResult cli =
        run_command(std::string(OVLIX_CLI_PATH) + " verify " + file + " --trust " + root_ + " 2>&1");
    EXPECT_EQ(cli.exit_code, 1) << cli.output;
    EXPECT_NE(cli.output.find(std::string("covers:        no revision as signed: ") + c.problem), std::string::npos)
        << cli.output;

    // ovlix info says the same.
    const Call info_call = take_call([&](uint8_t** out, size_t* len) {
      return ovlix_document_info(c.pdf.data(), c.pdf.size(), "{}", out, len);
    });
    ASSERT_TRUE(info_call.ok()) << info_call.text();
    const json info = json::parse(info_call.text());
    const json& listed = c.entry == 0 ? info["signatures"][0] : info["document_timestamps"][0];
    EXPECT_EQ(listed["coverage_problem"], c.problem) << info.dump(2);
    EXPECT_EQ(listed["covers_whole_file"], false) << info.dump(2);

    if (s["kind"] == "signature") {
      const PdfCheck check = check_pdf(c.pdf);
      for (const SignatureReport& theirs : check.signatures) {
        EXPECT_FALSE(theirs.validation == "Signature is Valid." && theirs.total_document) << check.pdfsig_output;
      }
    }
    // pyHanko fails a signature outright; of a document timestamp it says
    // the coverage is unclear.
    const PyhankoCheck pyhanko = pyhanko_check(c.pdf, {root_, "", ""});
    if (pyhanko.skipped) continue;
    if (s["kind"] == "signature") {
      EXPECT_NE(pyhanko.exit_code, 0) << pyhanko.output;
    } else {
      EXPECT_NE(pyhanko.output.find("coverage=UNCLEAR"), std::string::npos) << pyhanko.output;
    }
  }
  run_command("rm -rf " + dir);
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
  expect_pdfsig_agrees(rotated, after, 1);
  const PyhankoCheck pyhanko = pyhanko_check(rotated, {root_, "", ""});
  if (pyhanko.skipped) GTEST_SKIP() << pyhanko.output;
  EXPECT_FALSE(pyhanko.passed()) << pyhanko.output;
  EXPECT_NE(pyhanko.output.find("FAIL"), std::string::npos) << pyhanko.output;
}

// A signature that carries only the signer's certificate: its issuer is
// fetched from the certificate's caIssuers location with `online`, and
// never without it.
TEST_F(VerifyLevels, MissingIssuerIsFetchedOnlyOnline) {
  Bytes credentials = read_file(pki_ + "/leaf.key");
  const Bytes leaf = read_file(pki_ + "/leaf-urls.pem");
  credentials.insert(credentials.end(), leaf.begin(), leaf.end());
  const Call signed_pdf = call_sign(make_pdf({}), credentials, "{}");
  ASSERT_TRUE(signed_pdf.ok()) << signed_pdf.text();
  const std::string intermediate = "O=Ovlix Tests,CN=Ovlix Test Intermediate";
  const int fetched_before = service_.hits("/static/inter.der").count;

  const json offline = verify(signed_pdf.out, trusting_root());
  const json& off = offline["signatures"][0];
  EXPECT_EQ(off["verdict"], "not_trusted") << off.dump(2);
  EXPECT_EQ(off["chain"]["problem"], "unable to get local issuer certificate") << off.dump(2);
  EXPECT_EQ(service_.hits("/static/inter.der").count, fetched_before);

  json options = trusting_root();
  options["online"] = true;
  const json online = verify(signed_pdf.out, options);
  const json& on = online["signatures"][0];
  EXPECT_EQ(on["verdict"], "valid") << on.dump(2);
  EXPECT_EQ(on["chain"]["certificates"].size(), 3u) << on.dump(2);
  EXPECT_EQ(on["chain"]["fetched_issuers"], json::array({intermediate})) << on.dump(2);
  EXPECT_EQ(on["revocation"]["status"], "good") << on.dump(2);  // the fetched issuer serves the OCSP check
  EXPECT_EQ(service_.hits("/static/inter.der").count, fetched_before + 1);

  // The location answers nothing usable: the chain stays untrusted and the
  // report says why. (Turning fast signing off empties the response cache,
  // which keeps fetched issuers.)
  service_.remove_static("inter.der");
  ovlix_set_fast_signing(0);
  const json failed = verify(signed_pdf.out, options);
  ovlix_set_fast_signing(1);
  const json& f = failed["signatures"][0];
  EXPECT_EQ(f["verdict"], "not_trusted") << f.dump(2);
  EXPECT_NE(f["chain"]["fetch_problem"].get<std::string>().find("/static/inter.der"), std::string::npos) << f.dump(2);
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

// The original with "%%EOF" (and a startxref before it) inside its page
// content stream and its title string, written uncompressed so that the
// bytes are in the file as they are. `drawing` more bytes of drawing after
// the marker put it that far from the file's end.
Bytes with_marker_bytes(const Bytes& pdf, size_t drawing = 0) {
  auto doc = open_pdf(pdf);
  QPDFObjectHandle page = doc->getAllPages().at(0);
  std::string content = "0 0 m 10 10 l S\n% startxref\n% 9\n%%EOF\n0 10 m 10 0 l S\n";
  for (const size_t end = content.size() + drawing; content.size() < end;) content += "0 0 m 10 10 l S\n";
  page.getKey("/Contents").replaceStreamData(content, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
  doc->getTrailer().getKey("/Info").replaceKey("/Title", QPDFObjectHandle::newString("%%EOF"));
  QPDFWriter writer(*doc);
  writer.setOutputMemory();
  writer.setCompressStreams(false);
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  return Bytes(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
}

// The original as `qpdf --linearize` writes it: a first-page
// cross-reference section at the start that ends with a marker of its own.
Bytes linearized(const Bytes& pdf) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/in.pdf", pdf);
  const CommandResult made = run_command("qpdf --linearize " + dir + "/in.pdf " + dir + "/out.pdf");
  EXPECT_EQ(made.exit_code, 0) << made.output;
  Bytes out = read_file(dir + "/out.pdf");
  run_command("rm -rf " + dir);
  return out;
}

size_t count_of(const Bytes& pdf, const std::string& text) {
  const std::string haystack(pdf.begin(), pdf.end());
  size_t n = 0;
  for (size_t at = haystack.find(text); at != std::string::npos; at = haystack.find(text, at + 1)) ++n;
  return n;
}

// Revisions come from the cross-reference chain: end-of-file markers in a
// stream or a string, the first-page section of a linearized original and
// cross-reference streams leave each signature on the revision it signed,
// as pdfsig's "total document" verdicts confirm.
TEST(VerifyRevisions, EachSignatureCoversTheRevisionItSigned) {
  FixtureSpec streams;
  streams.xref_stream = true;
  FixtureSpec two_pages;
  two_pages.pages = 2;
  const struct {
    const char* name;
    Bytes original;
    size_t original_markers;  // "%%EOF" bytes in the original
  } cases[] = {
      {"markers inside a stream and a string", with_marker_bytes(make_pdf({})), 3},
      {"markers inside a large stream, far from the end", with_marker_bytes(make_pdf({}), size_t{1} << 20), 3},
      {"linearized original", linearized(make_pdf(two_pages)), 2},
      {"cross-reference streams", make_pdf(streams), 1},
  };
  const json options = {{"trust", json::array({read_text(pki_path("root.pem"))})}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(count_of(c.original, "%%EOF"), c.original_markers);
    const Call first = call_sign(c.original, signer_p12(), with_password("\"field_name\":\"First\""));
    ASSERT_TRUE(first.ok()) << first.text();
    const Call second = call_sign(first.out, signer_p12(), with_password("\"field_name\":\"Second\""));
    ASSERT_TRUE(second.ok()) << second.text();

    const json report = verify(second.out, options);
    EXPECT_EQ(report["revisions"], 3) << report.dump(2);
    EXPECT_EQ(report["revision_boundaries"], "cross_references");
    ASSERT_EQ(report["signatures"].size(), 2u) << report.dump(2);
    const json& older = report["signatures"][0];
    const json& newer = report["signatures"][1];
    EXPECT_EQ(older["field"], "First");
    EXPECT_EQ(older["coverage"]["revision"], 2) << older.dump(2);
    EXPECT_EQ(older["coverage"]["revisions"], 3);
    EXPECT_EQ(older["coverage"]["whole_file"], false);
    EXPECT_EQ(older["modifications"]["allowed"], true) << older.dump(2);
    EXPECT_EQ(newer["field"], "Second");
    EXPECT_EQ(newer["coverage"]["revision"], 3) << newer.dump(2);
    EXPECT_EQ(newer["coverage"]["whole_file"], true);
    EXPECT_EQ(report["verdict"], "valid") << report.dump(2);
    expect_pdfsig_agrees(second.out, report, 2);

    // The document information export reads the same revisions.
    const Call info_call = take_call([&](uint8_t** out, size_t* len) {
      return ovlix_document_info(second.out.data(), second.out.size(), "{}", out, len);
    });
    ASSERT_TRUE(info_call.ok()) << info_call.text();
    const json info = json::parse(info_call.text());
    ASSERT_EQ(info["signatures"].size(), 2u) << info.dump(2);
    EXPECT_EQ(info["signatures"][0]["revision"], 2) << info.dump(2);
    EXPECT_EQ(info["signatures"][1]["revision"], 3) << info.dump(2);
    EXPECT_EQ(info["signatures"][1]["revisions"], 3) << info.dump(2);

    // The file signed once: its one signature covers revision 2 of 2.
    const json once = verify(first.out, options);
    EXPECT_EQ(once["revisions"], 2) << once.dump(2);
    EXPECT_EQ(once["signatures"][0]["coverage"]["revision"], 2);
  }
}

// A chain that does not read (a last startxref that points nowhere): the
// byte ranges that end at an end-of-file marker stand in for it, and the
// report says so.
TEST(VerifyRevisions, UnreadableChainFallsBackToTheSignedRanges) {
  const Call first = call_sign(with_marker_bytes(make_pdf({})), signer_p12(), with_password("\"field_name\":\"First\""));
  ASSERT_TRUE(first.ok()) << first.text();
  const Call second = call_sign(first.out, signer_p12(), with_password("\"field_name\":\"Second\""));
  ASSERT_TRUE(second.ok()) << second.text();
  Bytes broken = second.out;
  const std::string tail = "startxref\n12345\n%%EOF\n";
  broken.insert(broken.end(), tail.begin(), tail.end());

  const json report = verify(broken, {{"trust", json::array({read_text(pki_path("root.pem"))})}});
  EXPECT_EQ(report["revision_boundaries"], "signature_ranges") << report.dump(2);
  ASSERT_EQ(report["signatures"].size(), 2u) << report.dump(2);
  const json& older = report["signatures"][0];
  const json& newer = report["signatures"][1];
  ASSERT_TRUE(older["coverage"]["revision"].is_number()) << older.dump(2);
  ASSERT_TRUE(newer["coverage"]["revision"].is_number()) << newer.dump(2);
  EXPECT_EQ(newer["coverage"]["revision"].get<int>(), older["coverage"]["revision"].get<int>() + 1);
  EXPECT_EQ(newer["coverage"]["whole_file"], false);
  EXPECT_EQ(newer["coverage"]["appended_bytes"], tail.size());
  for (const json& s : report["signatures"]) EXPECT_EQ(s["integrity"]["intact"], true) << s.dump(2);
  expect_pdfsig_agrees(broken, report, 2);
}

// The signed files of the shared corpus, with the password that opens
// each.
std::vector<std::pair<std::string, std::string>> signed_corpus_files() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const CorpusFile& file : corpus_files()) {
    if (file.expected == "unopenable" || file.signatures.empty() || file.signatures.rfind("0 ", 0) == 0) continue;
    const bool no_password = file.user_password == "-" || file.user_password == "(empty)";
    out.emplace_back(file.file, no_password ? "" : file.user_password);
  }
  return out;
}

// pyHanko's verdict on one signature, from the summary that leads its
// line ("INTACT:UNTRUSTED,EXTENDED_WITH_FORM_FILLING,ACCEPTABLE_MODIFICATIONS",
// "INVALID"); not judged when its validation stopped with an error.
struct PyhankoVerdict {
  bool judged = false;
  bool intact = false;
  bool whole_file = false;
  bool ends_at_revision = false;
  bool allowed = false;
  std::string line;
};

// By field name (pyHanko writes spaces as "_"), signatures only.
std::map<std::string, PyhankoVerdict> pyhanko_verdicts(const std::string& output) {
  std::map<std::string, PyhankoVerdict> out;
  const std::regex line_pattern(R"(pyhanko-level: (?:PASS|FAIL) sig#\d+ (\S+) level=\S+ ([^;\n]*))");
  for (std::sregex_iterator it(output.begin(), output.end(), line_pattern), end; it != end; ++it) {
    const std::string summary = (*it)[2];
    PyhankoVerdict v;
    v.line = it->str();
    v.judged = summary.rfind("INTACT:", 0) == 0 || summary.rfind("INVALID", 0) == 0;
    v.intact = summary.rfind("INTACT:", 0) == 0;
    v.whole_file = summary.find("UNTOUCHED") != std::string::npos;
    v.ends_at_revision = summary.find("NONSTANDARD_COVERAGE") == std::string::npos;
    v.allowed = summary.find("ILLEGAL_MODIFICATIONS") == std::string::npos;
    out[(*it)[1]] = v;
  }
  return out;
}

std::string underscored(std::string text) {
  std::replace(text.begin(), text.end(), ' ', '_');
  return text;
}

// Where pyHanko and we judge a corpus file differently: "file field
// aspect" and why.
const std::map<std::string, std::string>& known_pyhanko_differences() {
  static const std::map<std::string, std::string> differences = {
  };
  return differences;
}

// An Ed25519 signature with signed attributes (which OpenSSL 3.0's CMS
// verifier refuses) is checked, and a changed signature value fails. pyHanko
// verifies it too; pdfsig (NSS) calls it invalid, so it is left out of the
// pdfsig comparison.
TEST(VerifyCorpus, Ed25519SignatureValueIsChecked) {
  const std::string path = std::string(OVLIX_CORPUS_DIR) + "/signed-pdf20-catalog-version-extensions-01.pdf";
  if (access(path.c_str(), R_OK) != 0) {
    if (shared_folder_required()) FAIL() << "the shared corpus is not there";
    GTEST_SKIP() << "the shared corpus is not there";
  }
  const Bytes pdf = read_file(path);
  const json report = verify(pdf, json::object());
  ASSERT_EQ(report["signatures"].size(), 2u) << report.dump(2);
  const json& sig = report["signatures"][1];
  ASSERT_EQ(sig["field"], "Sig2");
  EXPECT_EQ(sig["signature_algorithm"], "ed25519") << sig.dump(2);
  EXPECT_EQ(sig["integrity"]["intact"], true) << sig.dump(2);

  // The value is the last element of the CMS: 64 bytes before the end of
  // the DER, whose length its outer header gives; the hex string starts
  // just after the byte range's first part.
  const size_t hex_start = sig["coverage"]["byte_range"][1].get<size_t>() + 1;
  auto byte_at = [&](size_t i) { return std::stoi(std::string(pdf.begin() + hex_start + 2 * i, pdf.begin() + hex_start + 2 * i + 2), nullptr, 16); };
  ASSERT_EQ(byte_at(0), 0x30);
  ASSERT_EQ(byte_at(1), 0x82);
  const size_t der_length = 4 + (size_t(byte_at(2)) << 8 | size_t(byte_at(3)));
  Bytes changed = pdf;
  char& digit = reinterpret_cast<char&>(changed[hex_start + 2 * (der_length - 1)]);
  digit = digit == '0' ? '1' : '0';
  const json broken = verify(changed, json::object());
  const json& broken_sig = broken["signatures"][1];
  EXPECT_EQ(broken_sig["integrity"]["digest_matches"], true) << broken_sig.dump(2);
  EXPECT_EQ(broken_sig["integrity"]["signature_valid"], false) << broken_sig.dump(2);
  EXPECT_EQ(broken["signatures"][0]["integrity"]["intact"], true);
}

// Every signed file of the shared corpus: our integrity and coverage
// verdicts are pdfsig's, and our integrity, coverage and modification
// verdicts are pyHanko's (its trust and level verdicts need the files'
// roots, which the corpus does not carry), except for the known
// differences above.
TEST(VerifyCorpus, SignedFilesAgreeWithPdfsigAndPyhanko) {
  const auto files = signed_corpus_files();
  if (files.empty()) {
    if (shared_folder_required()) FAIL() << "the shared corpus is not there";
    GTEST_SKIP() << "the shared corpus is not there (" << OVLIX_CORPUS_DIR << ")";
  }
  std::set<std::string> differences_seen;
  bool pyhanko_there = true;
  for (const auto& [file, password] : files) {
    SCOPED_TRACE(file);
    const Bytes pdf = read_file(std::string(OVLIX_CORPUS_DIR) + "/" + file);
    json options = json::object();
    if (!password.empty()) options["password"] = password;
    const json report = verify(pdf, options);
    if (report.is_discarded()) continue;
    EXPECT_GT(report["signature_count"].get<int>(), 0) << report.dump(2);
    // pdfsig (NSS) does not verify Ed25519 signatures; pyHanko and we do.
    const std::set<std::string> left_out =
        file == "signed-pdf20-catalog-version-extensions-01.pdf" ? std::set<std::string>{"Sig2"} : std::set<std::string>{};
    expect_pdfsig_agrees(pdf, report, 1, password, left_out);

    const PyhankoCheck pyhanko = pyhanko_check(pdf, {pki_path("root.pem"), password, ""});
    if (pyhanko.skipped) {
      pyhanko_there = false;
      continue;
    }
    const auto theirs = pyhanko_verdicts(pyhanko.output);
    for (const json& s : report["signatures"]) {
      if (s["kind"] != "signature") continue;
      const std::string field = s["field"];
      const auto found = theirs.find(underscored(field));
      if (found == theirs.end() || !found->second.judged) continue;
      const PyhankoVerdict& v = found->second;
      const bool intact = s["integrity"]["intact"];
      std::vector<std::pair<std::string, bool>> aspects = {{"integrity", intact == v.intact}};
      if (intact && v.intact) {
        aspects.emplace_back("coverage", s["coverage"]["whole_file"] == v.whole_file &&
                                             s["coverage"]["revision"].is_number() == v.ends_at_revision);
        aspects.emplace_back("modifications", s["modifications"]["allowed"] == v.allowed);
      }
      for (const auto& [aspect, agree] : aspects) {
        const std::string key = file + " " + field + " " + aspect;
        const bool known = known_pyhanko_differences().count(key) != 0;
        if (known) differences_seen.insert(key);
        EXPECT_TRUE(agree || known) << key << ": pyHanko says\n" << v.line << "\nwe say\n" << s.dump(2);
        EXPECT_FALSE(agree && known) << key << " is listed as a difference but agrees now";
      }
    }
  }
  if (!pyhanko_there) GTEST_SKIP() << "pyHanko's validator is not there";
  for (const auto& [key, reason] : known_pyhanko_differences()) {
    EXPECT_TRUE(differences_seen.count(key)) << key << " (" << reason << ") was not met";
  }
}

}  // namespace
}  // namespace ovlix::test
