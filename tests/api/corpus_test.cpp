// Every real-world file of the shared corpus, signed invisibly and visibly:
// results must pass qpdf's check no worse than their input, the new
// signature must be valid over the whole file, and earlier signatures must
// read as they did before. Files that cannot be signed must fail cleanly.
#include <gtest/gtest.h>

#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "api_support.h"
#include "corpus_manifest.h"
#include "pdf_checks.h"
#include "pdf_fixture.h"
#include "test_support.h"

namespace ovlix::test {
namespace {


// A JSON string literal for a text (quotes and backslashes escaped).
std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "\"";
}

// Whether the file's certification allows no changes (DocMDP permission 1):
// signing it is refused.
bool certified_without_changes(const Bytes& pdf) {
  auto doc = open_pdf(pdf);
  QPDFObjectHandle perms = doc->getRoot().getKey("/Perms");
  if (!perms.isDictionary() || !perms.getKey("/DocMDP").isDictionary()) return false;
  QPDFObjectHandle references = perms.getKey("/DocMDP").getKey("/Reference");
  if (!references.isArray()) return false;
  for (QPDFObjectHandle reference : references.getArrayAsVector()) {
    if (!reference.isDictionary() || !reference.getKey("/TransformMethod").isNameAndEquals("/DocMDP")) continue;
    QPDFObjectHandle params = reference.getKey("/TransformParams");
    if (params.isDictionary() && params.getKey("/P").isInteger() && params.getKey("/P").getIntValue() == 1) {
      return true;
    }
  }
  return false;
}

constexpr char kNoChangesAllowed[] = "the document is certified with no changes allowed (DocMDP permission 1)";

// qpdf --check's exit codes by how bad they are: 0 clean, 3 warnings, 2
// errors (the codes themselves are not in that order).
int qpdf_severity(int exit_code) {
  switch (exit_code) {
    case 0: return 0;
    case 3: return 1;
    default: return 2;
  }
}

// The parameter prints as its file name.

class Corpus : public ::testing::TestWithParam<CorpusFile> {};

// Page 1's crop box (the media box when there is none) as QPDF reads it,
// lower left first; nothing when it cannot be read.
std::optional<std::array<double, 4>> first_crop_box(const Bytes& pdf) {
  try {
    auto doc = open_pdf(pdf);
    const std::vector<QPDFObjectHandle> pages = doc->getAllPages();
    if (pages.empty()) return std::nullopt;
    QPDFObjectHandle::Rectangle box = QPDFPageObjectHelper(pages[0]).getCropBox(false, false).getArrayAsRectangle();
    return std::array<double, 4>{std::min(box.llx, box.urx), std::min(box.lly, box.ury), std::max(box.llx, box.urx),
                                 std::max(box.lly, box.ury)};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The default placement [300 55 575 175] is refused on a page it does not
// touch; such a file is signed in the middle of its page instead.
Call sign_on_page(const Bytes& input, const std::string& layout) {
  Call call = call_sign(input, signer_p12(), with_password(layout));
  if (call.text().rfind("placement 1 lies outside page 1 (crop box [", 0) != 0) return call;
  const auto box = first_crop_box(input);
  if (!box) return call;
  EXPECT_FALSE((*box)[0] < 575 && (*box)[2] > 300 && (*box)[1] < 175 && (*box)[3] > 55) << call.text();
  const long long x = static_cast<long long>(((*box)[0] + (*box)[2]) / 2);
  const long long y = static_cast<long long>(((*box)[1] + (*box)[3]) / 2);
  const std::string rect = "\"rect\":[" + std::to_string(x - 20) + "," + std::to_string(y - 10) + "," +
                           std::to_string(x + 20) + "," + std::to_string(y + 10) + "]";
  return call_sign(input, signer_p12(), with_password(layout + "," + rect));
}

std::vector<std::string> validations(const PdfCheck& check) {
  std::vector<std::string> out;
  for (const SignatureReport& s : check.signatures) out.push_back(s.signed_field ? s.validation : "unsigned");
  return out;
}

TEST_P(Corpus, SignsOrFailsCleanly) {
  const CorpusFile& c = GetParam();
  const Bytes input = read_file(std::string(OVLIX_CORPUS_DIR) + "/" + c.file);
  const bool encrypted = c.user_password != "-";
  const PdfCheck before = check_pdf(input);

  for (const char* layout : {"\"placements\":[]", "\"cn\":\"Corpus Signer\",\"reason\":\"Test\""}) {
    SCOPED_TRACE(layout);
    const Call call = sign_on_page(input, layout);
    if (encrypted || c.expected == "unopenable") {
      ASSERT_EQ(call.status, OVLIX_ERROR) << "signed a file that needs a password or cannot load";
      const std::string message = call.text();
      EXPECT_TRUE(message.rfind("load PDF: ", 0) == 0 || message.rfind("the PDF is encrypted", 0) == 0)
          << message;
      if (encrypted && c.user_password != "n/a") {
        EXPECT_NE(message.find("open_password"), std::string::npos) << message;
      }
      continue;
    }
    if (certified_without_changes(input)) {
      EXPECT_EQ(call.text(), kNoChangesAllowed);
      continue;
    }
    ASSERT_EQ(call.status, OVLIX_OK) << call.text();
    const PdfCheck after = check_pdf(call.out);
    EXPECT_LE(qpdf_severity(after.qpdf_exit), qpdf_severity(c.qpdf_check_exit)) << after.qpdf_output;
    EXPECT_TRUE(last_signature_valid_and_total(after)) << after.pdfsig_output;
    if (c.expected == "opens") {
      // Earlier signatures and empty fields read as before.
      std::vector<std::string> earlier = validations(after);
      ASSERT_FALSE(earlier.empty());
      earlier.pop_back();
      EXPECT_EQ(earlier, validations(before)) << after.pdfsig_output;
      // The input bytes are kept as they are, unless the file has bytes
      // before its header, whose offsets no reader agrees on: such a file
      // is rewritten whole before it is signed.
      const bool header_first = std::string(input.begin(), input.begin() + 5) == "%PDF-";
      if (header_first) {
        EXPECT_TRUE(std::equal(input.begin(), input.end(), call.out.begin()));
      }
    }
  }
}

// The listed password as text: "(empty)" and "(single space)" stand for
// themselves.
std::string listed_password(const std::string& listed) {
  if (listed == "(empty)") return "";
  if (listed == "(single space)") return " ";
  return listed;
}

class EncryptedCorpus : public ::testing::TestWithParam<CorpusFile> {};

std::vector<CorpusFile> encrypted_corpus_files() {
  std::vector<CorpusFile> files;
  for (const CorpusFile& file : corpus_files()) {
    if (file.user_password != "-") files.push_back(file);
  }
  return files;
}

TEST_P(EncryptedCorpus, DecryptsWithItsPasswordAndSigns) {
  const CorpusFile& c = GetParam();
  const Bytes input = read_file(std::string(OVLIX_CORPUS_DIR) + "/" + c.file);
  const std::string password = listed_password(c.user_password);
  uint8_t* out = nullptr;
  size_t out_len = 0;
  const ovlix_status status = ovlix_decrypt(input.data(), input.size(), password.c_str(), &out, &out_len);
  const Bytes decrypted(out, out + out_len);
  ovlix_free(out, out_len);
  if (c.user_password == "n/a") {  // a handler that cannot be opened at all: the public-key one
    EXPECT_EQ(status, OVLIX_ERROR);
    EXPECT_EQ(std::string(decrypted.begin(), decrypted.end()),
              "the PDF is encrypted for certificate holders (/Adobe.PubSec); only password-protected PDFs can be "
              "opened");
    return;
  }
  ASSERT_EQ(status, OVLIX_OK) << std::string(decrypted.begin(), decrypted.end());
  if (certified_without_changes(decrypted)) {
    EXPECT_EQ(call_sign(decrypted, signer_p12(), with_password()).text(), kNoChangesAllowed);
    return;
  }
  const Call signed_copy = sign_on_page(decrypted, "\"cn\":\"Corpus\"");
  ASSERT_TRUE(signed_copy.ok()) << signed_copy.text();
  const PdfCheck check = check_pdf(signed_copy.out);
  EXPECT_EQ(check.qpdf_exit, 0) << check.qpdf_output;
  EXPECT_TRUE(last_signature_valid_and_total(check)) << check.pdfsig_output;

  // The same in one call through open_password (an empty password is no
  // option value, so only the others).
  if (!password.empty()) {
    const std::string escaped = json_string(password);
    const Call direct = call_sign(input, signer_p12(), with_password("\"rect\":[10,10,100,60],\"open_password\":" + escaped));
    ASSERT_TRUE(direct.ok()) << direct.text();
    EXPECT_TRUE(last_signature_valid_and_total(check_pdf(direct.out)));
  }
}


// CI has the shared folder beside the project and says so with
// OVLIX_REQUIRE_SHARED=1: there an absent corpus is a failure, not zero cases.
TEST(SharedCorpusPresence, ManifestIsReadable) {
  const bool present = !corpus_files().empty();
  if (shared_folder_required()) {
    ASSERT_TRUE(present) << "no corpus at " << OVLIX_CORPUS_DIR << " (OVLIX_REQUIRE_SHARED=1)";
  } else if (!present) {
    GTEST_SKIP() << "no corpus at " << OVLIX_CORPUS_DIR << ": the real-world PDF cases are skipped";
  }
}

INSTANTIATE_TEST_SUITE_P(SharedCorpus, Corpus, ::testing::ValuesIn(corpus_files()), corpus_test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Corpus);
INSTANTIATE_TEST_SUITE_P(SharedCorpus, EncryptedCorpus, ::testing::ValuesIn(encrypted_corpus_files()),
                         corpus_test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EncryptedCorpus);

}  // namespace
}  // namespace ovlix::test
