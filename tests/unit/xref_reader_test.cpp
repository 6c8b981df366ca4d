// The cross-reference reader finds the last startxref in the file's tail
// and follows the chain from there: text that looks like the file's end
// inside a large stream is never reached, and neither is the rest of the
// body, which the tests make unreadable to prove it.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "files/mapped_file.h"
#include "pdf_fixture.h"
#include "pdf/revisions.h"
#include "pdf/xref_reader.h"
#include "test_support.h"

namespace ovlix {
namespace {

using namespace test;

// A page whose content stream of about a megabyte holds the text of a
// file's end near its start.
Bytes with_large_stream() {
  std::string data = "% startxref\n% 9\n% %%EOF\n";
  while (data.size() < (size_t{1} << 20)) data += "0 0 m 100 100 l S\n";
  return pdf_from_objects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                           stream_object("", data)});
}

// The same with an update that changes the page.
Bytes with_large_stream_updated() {
  HandWrittenPdf update;
  update.previous = with_large_stream();
  update.objects = {"", "", "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R >>"};
  return pdf_from_objects(update);
}

size_t position_of(const Bytes& pdf, const std::string& text, size_t from = 0) {
  return std::string(pdf.begin(), pdf.end()).find(text, from);
}

// The file mapped from disk, with the whole pages of the stream's data made
// unreadable: a reader that touches them stops the test.
class GuardedFile {
 public:
  explicit GuardedFile(const Bytes& pdf) {
    dir_ = make_temp_dir();
    write_file(dir_ + "/in.pdf", pdf);
    auto mapped = files::MappedFile::open(dir_ + "/in.pdf");
    EXPECT_TRUE(mapped.ok()) << mapped.message();
    file_ = std::move(mapped).value();
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t data = position_of(pdf, "stream\n");
    const size_t data_end = position_of(pdf, "endstream", data);
    first_ = (data + page - 1) / page * page;
    length_ = data_end / page * page - first_;
    EXPECT_GT(length_, size_t{1} << 19);
    EXPECT_EQ(mprotect(const_cast<uint8_t*>(file_.bytes().data()) + first_, length_, PROT_NONE), 0);
  }
  ~GuardedFile() {
    mprotect(const_cast<uint8_t*>(file_.bytes().data()) + first_, length_, PROT_READ);
    run_command("rm -rf " + dir_);
  }
  ByteView bytes() const { return file_.bytes(); }

 private:
  std::string dir_;
  files::MappedFile file_;
  size_t first_ = 0;
  size_t length_ = 0;
};

TEST(XrefReader, ReadsTheChainOfAMappedFileWithoutItsBody) {
  const Bytes once = with_large_stream();
  const Bytes twice = with_large_stream_updated();
  const uint64_t first_end = once.size();
  {
    SCOPED_TRACE("one revision");
    const GuardedFile file(once);
    EXPECT_EQ(pdf::last_startxref(file.bytes()), static_cast<int64_t>(position_of(once, "\nxref\n") + 1));
    const pdf::RevisionMap map = pdf::find_revisions(file.bytes(), {});
    EXPECT_EQ(map.source, "cross_references");
    EXPECT_EQ(map.ends, std::vector<uint64_t>{first_end});
  }
  {
    SCOPED_TRACE("two revisions");
    const GuardedFile file(twice);
    const pdf::RevisionMap map = pdf::find_revisions(file.bytes(), {});
    EXPECT_EQ(map.source, "cross_references");
    EXPECT_EQ(map.ends, (std::vector<uint64_t>{first_end, twice.size()}));
  }
}

// The last startxref is where readers look first, the file's last
// kilobyte, or further back when what follows it is longer: white space
// that pads the file, with the keyword straddling the first window's edge
// or well before it.
TEST(XrefReader, FindsTheLastStartxrefFurtherBackWhenTheTailHoldsNone) {
  const Bytes pdf = with_large_stream_updated();
  const size_t keyword = std::string(pdf.begin(), pdf.end()).rfind("startxref");
  const int64_t section = std::stoll(std::string(pdf.begin() + keyword + 9, pdf.end()));
  for (const size_t from_end : {pdf.size() - keyword, size_t{1028}, size_t{1024 + 9}, size_t{6000}}) {
    SCOPED_TRACE(from_end);
    Bytes padded = pdf;
    padded.resize(keyword + from_end, '\n');
    EXPECT_EQ(pdf::last_startxref(padded), section);
    // The padding belongs to the last revision.
    const pdf::RevisionMap map = pdf::find_revisions(padded, {});
    EXPECT_EQ(map.source, "cross_references");
    ASSERT_EQ(map.ends.size(), 2u);
    EXPECT_EQ(map.ends.back(), padded.size());
  }
  const std::string text = "%PDF-1.7\n" + std::string(5000, ' ');
  const Bytes none(text.begin(), text.end());
  EXPECT_EQ(pdf::last_startxref(none), std::nullopt);
}

}  // namespace
}  // namespace ovlix
