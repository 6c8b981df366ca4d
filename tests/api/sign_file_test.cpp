// Signing a file into a file (ovlix_sign_pfx_file): the same bytes as the
// in-memory call, an output that appears whole or not at all, signing in
// place, and the options served in memory inside the same call.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "api_support.h"
#include "pdf_checks.h"
#include "pdf_fixture.h"
#include "test_support.h"

namespace ovlix::test {
namespace {

namespace fs = std::filesystem;

// A fixed clock: two calls make the same signature dictionary.
std::string fixed_options(const std::string& members = "") {
  // The members are raw JSON text without braces: "reason":"x" gives
  // "signing_time":"D:20250102030405Z","reason":"x". The comma is added only when something
  // follows it, since JSON allows no trailing comma.
  std::string json = "\"signing_time\":\"D:20250102030405Z\"";
  if (!members.empty()) json += "," + members;
  return with_password(json);
}

// The lambda hands the library two slots, for a buffer and its length, and take_call turns what
// comes back into a Call. Both paths go in as C strings, so a NUL byte would cut them short.
Call call_sign_file(const std::string& in, const std::string& out, const std::string& opts) {
  const Bytes& p12 = signer_p12();
  return take_call([&](uint8_t** o, size_t* n) {
    return ovlix_sign_pfx_file(in.c_str(), out.c_str(), p12.data(), p12.size(), opts.c_str(), o, n);
  });
}

// Directory iteration has no fixed order, so the names are sorted before callers compare them with
// a written list. Hidden entries count too, which is how a leftover temporary file shows up.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t mode_of(const std::string& path) {
  struct stat info {};
  // EXPECT is used because ASSERT only works in functions returning void. When stat fails, the
  // zeroed struct makes the result 0, a mode that none of the tests expect.
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  // The mask drops the file type and keeps the permission bits, so a regular file with st_mode
  // 0100640 gives 0640.
  return info.st_mode & 07777;
}

// A one-page PDF whose content stream holds `padding` bytes of comment
// lines, with a classic cross-reference table.
Bytes pdf_with_large_content(size_t padding) {
  std::string content = "BT /F1 12 Tf 72 700 Td (Large) Tj ET\n";
  // With its line feed each line is 1024 bytes, and the line feed is needed to end the comment.
  // For a padding of 10485760 the loop adds 10240 lines to the 37 bytes of text, 10485797 in all,
  // so the result may pass the padding by less than one line.
  const std::string line(1023, '%');
  while (content.size() < padding) content += line + "\n";
  // The references inside count these entries from 1, so their order must not change. /Length
  // leaves out the line feed before endstream, which is not part of the stream data.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  };
  return pdf_from_objects(objects);
}

// Each test gets a folder of its own, so the tests can compare the whole listing with the files
// they wrote. SetUp only forms the two paths; a test writes the input itself.
class SignFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir();
    in_ = dir_ + "/in.pdf";
    out_ = dir_ + "/out.pdf";
  }
  // Runs after a failed ASSERT as well, so the folder goes away whichever way the test ends.
  void TearDown() override { fs::remove_all(dir_); }

  std::string dir_, in_, out_;
};

// The members go through fixed_options, so an empty string still fixes the signing time. The name
// only labels failures.
struct SameBytesCase {
  const char* name;
  FixtureSpec spec;
  std::string members;
};

// Appending paths (signed on the copy) and paths served in memory alike.
TEST_F(SignFileTest, GivesTheBytesOfTheInMemoryCall) {
  FixtureSpec fields;
  fields.form = FixtureSpec::Form::kIndirect;
  fields.field_names = {"Existing"};
  FixtureSpec xref_stream;
  xref_stream.xref_stream = true;
  const std::vector<SameBytesCase> cases = {
      {"invisible", {}, "\"placements\":[]"},
      {"visible, certified, sha512", fields, "\"certify\":2,\"hash_algo\":\"sha512\",\"reason\":\"Approved\""},
      {"two placements, pkcs7", {.pages = 2}, "\"pades\":false,\"placements\":[[1,[10,10,110,60]],[2,[10,10,110,60]]]"},
      {"cross-reference stream", xref_stream, ""},
      {"not synced", {}, "\"placements\":[],\"sync_output\":false"},
  };
  // The output is not removed between rounds: the first case creates it and the later ones replace
  // it, so both ways of writing are compared with the in-memory result.
  for (const SameBytesCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes input = make_pdf(c.spec);
    write_file(in_, input);
    const std::string opts = fixed_options(c.members);
    const Call in_memory = call_sign(input, signer_p12(), opts);
    ASSERT_TRUE(in_memory.ok()) << in_memory.text();

    const Call to_file = call_sign_file(in_, out_, opts);
    ASSERT_TRUE(to_file.ok()) << to_file.text();
    // The signed bytes go to the output path alone; the returned buffer stays empty on success.
    EXPECT_TRUE(to_file.out.empty());
    const Bytes written = read_file(out_);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole PDFs; the sizes are
    // reported instead.
    EXPECT_TRUE(written == in_memory.out) << written.size() << " bytes against " << in_memory.out.size();
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"in.pdf", "out.pdf"}));
    const PdfCheck check = check_pdf(written);
    EXPECT_EQ(check.qpdf_exit, 0) << check.qpdf_output;
    EXPECT_TRUE(last_signature_valid_and_total(check)) << check.pdfsig_output;
  }
}

// A file larger than one hashing window, so that the windows join up.
TEST_F(SignFileTest, LargeInputHashedInWindows) {
  const Bytes input = pdf_with_large_content(size_t{10} << 20);
  write_file(in_, input);
  const Call in_memory = call_sign(input, signer_p12(), fixed_options());
  ASSERT_TRUE(in_memory.ok()) << in_memory.text();
  const Call to_file = call_sign_file(in_, out_, fixed_options());
  ASSERT_TRUE(to_file.ok()) << to_file.text();
  const Bytes written = read_file(out_);
  EXPECT_TRUE(written == in_memory.out) << written.size() << " bytes against " << in_memory.out.size();
  // This must stop the test when the output is too short, because the std::equal call below takes
  // no end for the second range and would read past it.
  ASSERT_GT(written.size(), input.size());
  EXPECT_TRUE(std::equal(input.begin(), input.end(), written.begin())) << "the input is not kept as it was";
  const PdfCheck check = check_pdf(written);
  EXPECT_EQ(check.qpdf_exit, 0) << check.qpdf_output;
  EXPECT_TRUE(last_signature_valid_and_total(check)) << check.pdfsig_output;
}

TEST_F(SignFileTest, SignsInPlace) {
  const Bytes input = make_pdf({});
  write_file(in_, input);
  // An unusual mode: the common umasks 022, 027 and 077 would turn 0666 into 0644, 0640 or 0600,
  // so finding 0604 afterwards shows that the mode was carried over from the replaced file.
  chmod(in_.c_str(), 0604);
  const Call in_memory = call_sign(input, signer_p12(), fixed_options());
  ASSERT_TRUE(in_memory.ok()) << in_memory.text();

  // The expected bytes were made from the copy in memory beforehand, since this call overwrites
  // the only input file.
  const Call in_place = call_sign_file(in_, in_, fixed_options());
  ASSERT_TRUE(in_place.ok()) << in_place.text();
  EXPECT_TRUE(read_file(in_) == in_memory.out);
  EXPECT_EQ(mode_of(in_), 0604u);
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"in.pdf"});
  EXPECT_TRUE(last_signature_valid_and_total(check_pdf(read_file(in_))));
}

TEST_F(SignFileTest, NewFileGetsTheUmaskModeAndAReplacedFileKeepsItsMode) {
  write_file(in_, make_pdf({}));
  // The umask belongs to the whole process, so it is put back right after the call and before the
  // ASSERT, which may leave the test. A new file is expected to have 0666 without the bits of 027,
  // which is 0640.
  const mode_t previous = umask(027);
  const Call fresh = call_sign_file(in_, out_, fixed_options());
  umask(previous);
  ASSERT_TRUE(fresh.ok()) << fresh.text();
  EXPECT_EQ(mode_of(out_), 0640u);

  // 0600 differs from the 0640 of the first call, so the check below can tell a kept mode from one
  // worked out again with that umask.
  chmod(out_.c_str(), 0600);
  const Call replaced = call_sign_file(in_, out_, fixed_options("\"reason\":\"again\""));
  ASSERT_TRUE(replaced.ok()) << replaced.text();
  EXPECT_EQ(mode_of(out_), 0600u);
  EXPECT_TRUE(last_signature_valid_and_total(check_pdf(read_file(out_))));
}

// An empty message_start accepts any text and leaves only the status to be checked. The input is
// joined to the folder with a slash, so "." names the folder itself.
struct FailureCase {
  const char* name;
  std::string input;  // relative to the folder
  std::string opts;
  std::string message_start;
};

// A failure at any stage leaves an existing output as it was, no new output
// and no temporary file.
TEST_F(SignFileTest, FailureLeavesNothingBehind) {
  const Bytes input = make_pdf({});
  write_file(in_, input);
  const Bytes locked = encrypt_pdf(input, 4, "open-me", "owner");
  write_file(dir_ + "/locked.pdf", locked);
  write_file(dir_ + "/broken.pdf", as_bytes("not a PDF at all"));
  const std::vector<FailureCase> cases = {
      {"wrong credential password", "in.pdf", R"({"password":"wrong"})", ""},
      {"options", "in.pdf", "{", "options JSON: "},
      {"missing input", "absent.pdf", fixed_options(), "cannot open " + dir_ + "/absent.pdf: "},
      {"a folder as input", ".", fixed_options(), dir_ + "/. is not a regular file"},
      {"not a PDF", "broken.pdf", fixed_options(), "load PDF: "},
      {"encrypted without its password", "locked.pdf", fixed_options(), "load PDF: "},
      {"wrong open password (in memory)", "locked.pdf", fixed_options("\"open_password\":\"nope\""), ""},
  };
  // The pass without an output must come first, because the second pass puts out.pdf in the folder
  // for good. That file is written once, so it has to survive the whole row of failures, not just
  // one.
  for (const bool replacing : {false, true}) {
    const Bytes before = to_bytes(as_bytes("the previous output"));
    if (replacing) write_file(out_, before);
    for (const FailureCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (replacing ? ", replacing" : ""));
      const Call call = call_sign_file(dir_ + "/" + c.input, out_, c.opts);
      EXPECT_EQ(call.status, OVLIX_ERROR) << call.text();
      // Searching backwards from position 0 can match only at the start, so the result is 0 for a
      // matching prefix and npos otherwise. The rest of the message may vary, such as a system
      // error text.
      EXPECT_EQ(call.text().rfind(c.message_start, 0), 0u) << call.text();
      std::vector<std::string> expected{"broken.pdf", "in.pdf", "locked.pdf"};
      if (replacing) expected.push_back("out.pdf");
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(names_in(dir_), expected);
      if (replacing) EXPECT_TRUE(read_file(out_) == before);
    }
  }
}

// The input is valid here, so the failure comes from the output side. The message names the full
// target path, and the system's reason follows the last colon.
TEST_F(SignFileTest, OutputFolderMustExist) {
  write_file(in_, make_pdf({}));
  const std::string target = dir_ + "/absent/out.pdf";
  const Call call = call_sign_file(in_, target, fixed_options());
  EXPECT_EQ(call.status, OVLIX_ERROR);
  EXPECT_EQ(call.text().rfind("cannot create a temporary file beside " + target + ": ", 0), 0u) << call.text();
}

TEST_F(SignFileTest, EmptyPathsAreRefused) {
  const Call call = call_sign_file("", out_, fixed_options());
  EXPECT_EQ(call.status, OVLIX_ERROR);
  EXPECT_EQ(call.text(), "the input and output paths must not be empty");
}

// Encrypted input or output is served in memory inside the same call: an
// unsigned encrypted input is decrypted, a signed one keeps its encryption,
// and output encryption rewrites the file. Encryption draws fresh IVs, so
// the outputs are held to the in-memory call's size, not its bytes.
TEST_F(SignFileTest, EncryptedInputOrOutputFallsBackAndValidates) {
  const Bytes plain = make_pdf({});
  // This document already carries one signature, which is why signing it again in the second case
  // must give two.
  const Call signed_locked = call_sign(plain, signer_p12(), fixed_options("\"encrypt_password\":\"open-me\""));
  ASSERT_TRUE(signed_locked.ok()) << signed_locked.text();
  struct Case {
    const char* name;
    Bytes input;
    std::string members;
    std::string check_password;
    size_t signatures;
  };
  const std::string open = "\"open_password\":\"open-me\"";
  const std::vector<Case> cases = {
      {"unsigned, decrypted", encrypt_pdf(plain, 4, "open-me", "owner"), open, "", 1},
      {"signed, kept encrypted", signed_locked.out, open, "open-me", 2},
      {"encrypted output", plain, "\"encrypt_password\":\"out-pw\"", "out-pw", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(in_, c.input);
    const std::string opts = fixed_options(c.members);
    const Call in_memory = call_sign(c.input, signer_p12(), opts);
    ASSERT_TRUE(in_memory.ok()) << in_memory.text();
    const Call to_file = call_sign_file(in_, out_, opts);
    ASSERT_TRUE(to_file.ok()) << to_file.text();
    const Bytes written = read_file(out_);
    EXPECT_EQ(written.size(), in_memory.out.size());
    const PdfCheck check = check_pdf(written, c.check_password);
    EXPECT_EQ(check.qpdf_exit, 0) << check.qpdf_output;
    // Stops the test on a wrong count, since back() below must not be called on an empty list.
    ASSERT_EQ(check.signatures.size(), c.signatures) << check.pdfsig_output;
    for (const SignatureReport& s : check.signatures) EXPECT_EQ(s.validation, "Signature is Valid.");
    // Only the newest signature can cover the whole file; an earlier one covers the revision it
    // was made in.
    EXPECT_TRUE(check.signatures.back().total_document);
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"in.pdf", "out.pdf"}));
  }
}

}  // namespace
}  // namespace ovlix::test
