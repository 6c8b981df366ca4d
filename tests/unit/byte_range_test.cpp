// The signature container: the writer reports where it put the placeholders,
// the byte range and the signature are written there, and a prepared file
// that arrives without state is read through its last cross-reference
// section. Caller text that looks like a placeholder never steers any of it.
#include <gtest/gtest.h>

#include <string>

#include "fields/signature_preparation.h"
#include "ops/prepare.h"
#include "pdf_fixture.h"
#include "pdf/byte_range.h"
#include "pdf/placeholder_reader.h"
#include "pdf/signature_locator.h"
#include "test_support.h"

namespace ovlix {
namespace {

// Copies byte for byte, so an offset found in the text is also valid in the bytes.
Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }
std::string text_of(ByteView bytes) { return std::string(bytes.begin(), bytes.end()); }

// Text that a text search for placeholders would have taken for them.
const std::string kDecoy = "/ByteRange [0 9999999999 9999999999 9999999999] /Contents <0000> %PDF-1.4";

// The returned document borrows `pdf`, so the caller must keep that buffer in a variable for as
// long as it uses the file. The check is an EXPECT because a function that returns a value cannot
// use ASSERT.
PreparedDocument prepared(const Bytes& pdf, const std::string& options) {
  auto result = prepare_with_options(pdf, options);
  EXPECT_TRUE(result.ok()) << result.message();
  return std::move(result).value();
}

Bytes sample() { return test::read_file(OVLIX_SOURCE_DIR "/samples/sample.pdf"); }

TEST(RfindBytes, LastOccurrence) {
  struct Case {
    std::string haystack, needle;
    size_t expected;
  };
  // In the first row the second key starts at 13, after ten characters and " x ". "aaaa" shows
  // that overlapping matches count, giving 2 and not 0. The last haystack is built with an
  // explicit length, so its NUL bytes are part of the search.
  const Case cases[] = {
      {"/ByteRange x /ByteRange y", "/ByteRange", 13},
      {"/ByteRange", "/ByteRange", 0},
      {"//B//ByteRang", "/ByteRange", npos},  // cut off at the end
      {"aaaa", "aa", 2},
      {"ab", "abc", npos},
      {"", "a", npos},
      {std::string("\0/x\0", 4), "/x", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rfind_bytes(as_bytes(c.haystack), c.needle), c.expected) << c.haystack;
  }
}

// A placeholder pair in a small text, at known offsets.
struct Container {
  Bytes bytes;
  // These offsets index into `bytes`, so they hold only while nothing before them changes length.
  SignaturePlaceholder placeholder;
};
// The search for "<" starts after the array's "]", since the dictionary's own "<<" comes earlier
// in the text. With a 36-byte array and 16 hex digits, the array opens at 22 and the string at 69,
// and the text is 98 bytes long.
Container container(const std::string& byte_range, const std::string& contents) {
  const std::string text = "1 0 obj\n<< /ByteRange " + byte_range + " /Contents " + contents + " >>\nendobj\n";
  Container c{bytes_of(text), {}};
  c.placeholder.byte_range_open = text.find('[');
  c.placeholder.byte_range_close = text.find(']');
  c.placeholder.contents_open = text.find('<', c.placeholder.byte_range_close);
  c.placeholder.contents_close = text.find('>', c.placeholder.contents_open);
  return c;
}

TEST(WriteByteRange, PatchesInPlaceAndCoversAllButTheString) {
  Container c = container(std::string(kByteRangePlaceholder), "<" + std::string(16, '0') + ">");
  const size_t size = c.bytes.size();
  auto range = write_byte_range(c.bytes, 0, size, c.placeholder);
  ASSERT_TRUE(range.ok()) << range.message();
  // Patching must not move anything, because the numbers being written are themselves offsets into
  // this buffer.
  EXPECT_EQ(c.bytes.size(), size);

  // The gap includes both angle brackets: 16 digits and 2 brackets make 18 bytes. For this text
  // the range is 0, 69, 87 and 11, where 69 + 18 = 87 and 98 - 87 = 11.
  const uint64_t open = c.placeholder.contents_open;
  const ByteRange expected{0, open, open + 18, size - (open + 18)};
  EXPECT_EQ(*range, expected);
  // The array keeps its width: numbers, then spaces, then "]".
  const std::string numbers = "[0 " + std::to_string(open) + " " + std::to_string(open + 18) + " " +
                              std::to_string(expected[3]);
  // "[0 69 87 11" takes 11 characters, so 24 spaces follow before the "]" in its old place at
  // offset 35 of the array.
  EXPECT_EQ(text_of(c.bytes).substr(c.placeholder.byte_range_open, 36),
            numbers + std::string(35 - numbers.size(), ' ') + "]");
  // Read after the patch, since the signed bytes include the final /ByteRange numbers. Only the
  // hex string and its brackets are left out.
  const std::string text = text_of(c.bytes);
  EXPECT_EQ(text_of(cut_to_be_signed(c.bytes, *range)), text.substr(0, open) + text.substr(open + 18));
}

TEST(WriteByteRange, Failures) {
  // Five bytes cannot hold four numbers of this size, and growing the array would shift the
  // offsets.
  Container short_array = container("[0 1]", "<0000>");
  const Bytes before = short_array.bytes;
  EXPECT_EQ(write_byte_range(short_array.bytes, 0, before.size(), short_array.placeholder).message(),
            "ByteRange placeholder too short");
  EXPECT_EQ(short_array.bytes, before) << "a failure must leave the bytes alone";

  Container moved = container(std::string(kByteRangePlaceholder), "<00>");
  // The offset now points one past the "[". The writer checks the bytes at the given places and
  // reports a mismatch as an internal error, not as a fault of the input.
  moved.placeholder.byte_range_open += 1;
  EXPECT_EQ(write_byte_range(moved.bytes, 0, moved.bytes.size(), moved.placeholder).message().rfind("internal: ", 0),
            0u);
}

TEST(WriteContents, FillsTheHexStringAndPadsWithZeros) {
  struct Case {
    Bytes cms;
    std::string contents;
  } cases[] = {
      {{0x30, 0xAB}, "<30AB0000>"},
      {{0x01, 0x23, 0x45, 0x67}, "<01234567>"},  // exactly half the capacity
      {{}, "<00000000>"},                         // empty: all zeros again
  };
  for (const Case& c : cases) {
    // The string starts as all F, so a digit that the writer left untouched would show. Eight
    // digits hold four bytes: 30 AB fills four digits and the other four must turn to 0.
    Container box = container("[0 1 2 3]", "<FFFFFFFF>");
    ASSERT_TRUE(write_contents(box.bytes, 0, box.placeholder, c.cms).ok());
    EXPECT_EQ(text_of(box.bytes).substr(box.placeholder.contents_open, 10), c.contents);
  }
}

TEST(WriteContents, TooBigNamesBothSizes) {
  Container box = container("[0 1 2 3]", "<00000000>");
  const Bytes before = box.bytes;
  // Five bytes need ten hex digits and only eight are there. The message counts the CMS in bytes
  // but the container in hex digits.
  EXPECT_EQ(write_contents(box.bytes, 0, box.placeholder, Bytes(5, 0xFF)).message(),
            "CMS 5 bytes too big for the 8-hex container (raise contents_size)");
  EXPECT_EQ(box.bytes, before);

  // A container of zero digits still accepts an empty CMS, so the limit is inclusive; one byte is
  // already too much.
  Container empty = container("[0 1 2 3]", "<>");
  EXPECT_TRUE(write_contents(empty.bytes, 0, empty.placeholder, {}).ok());
  EXPECT_EQ(write_contents(empty.bytes, 0, empty.placeholder, Bytes{1}).message(),
            "CMS 1 bytes too big for the 0-hex container (raise contents_size)");
}

// Caller texts that hold placeholder-like text, in every text the signature
// dictionary and field carry: the placeholders the writer reports are the
// real ones, and the texts come out as written.
TEST(SignaturePlaceholder, WriterReportsTheRealPlaceholdersWhateverTheTexts) {
  for (const std::string key : {"reason", "location", "signer_name", "field_name"}) {
    SCOPED_TRACE(key);
    // The decoy holds no quotes or backslashes, so it can be pasted into the JSON without
    // escaping.
    const std::string options = "{\"" + key + "\":\"" + kDecoy + "\"}";
    const Bytes input = sample();  // the prepared file borrows it
    const PreparedDocument doc = prepared(input, options);
    const Bytes file = doc.file.joined();
    const SignaturePlaceholder& p = doc.placeholder;
    EXPECT_EQ(file[p.contents_open], '<');
    EXPECT_EQ(file[p.contents_close], '>');
    // Capacity counts hex digits, two for each of the 16384 bytes reserved.
    EXPECT_EQ(p.capacity(), 2u * 16384);
    EXPECT_EQ(doc.byte_range, p.byte_range(file.size()));
    EXPECT_NE(text_of(file).find("%PDF-1.4"), std::string::npos) << "caller text must not be blanked";

    // Reading the written object back finds the same places.
    const size_t object = text_of(file).rfind("\n" + std::to_string(p.object.number) + " 0 obj") + 1;
    // The search for the object header includes the line break before it, so that object 2 is not
    // found inside "12 0 obj"; adding 1 then steps onto the number. The last match is the one in
    // the appended update.
    auto read = pdf::read_placeholder(file, p.object, object);
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(read->byte_range_open, p.byte_range_open);
    EXPECT_EQ(read->contents_open, p.contents_open);
    EXPECT_EQ(read->contents_close, p.contents_close);
  }
}

TEST(SignaturePlaceholder, OnlyTheWritersOwnHeaderLineIsBlanked) {
  const Bytes input = sample();
  const PreparedDocument doc = prepared(input, "{}");
  // The update is appended after the unchanged input, so cutting off the input's length leaves
  // just the new bytes.
  const std::string update = text_of(doc.file.joined()).substr(input.size());
  // The line keeps its "%" and becomes a comment of eight characters, the length of a "%PDF-1.4"
  // header.
  EXPECT_EQ(update.rfind("%       \n", 0), 0u) << update.substr(0, 20);
}

TEST(LocateLastSignature, FindsThePlaceholderThroughTheLastSection) {
  for (const bool xref_stream : {false, true}) {
    SCOPED_TRACE(xref_stream ? "xref stream" : "classic table");
    const Bytes input = test::make_pdf({.xref_stream = xref_stream});
    const PreparedDocument doc = prepared(input, "{\"reason\":\"" + kDecoy + "\"}");
    const Bytes file = doc.file.joined();
    // Only the finished bytes are passed in, without the writer's placeholder, so the place has to
    // be found through the file's structure. The decoy in the reason would mislead a plain text
    // search.
    auto found = pdf::locate_last_signature(file);
    ASSERT_TRUE(found.ok()) << found.message();
    EXPECT_EQ(found->object, doc.placeholder.object);
    EXPECT_EQ(found->contents_open, doc.placeholder.contents_open);
    EXPECT_EQ(found->contents_close, doc.placeholder.contents_close);
  }
}

TEST(LocateLastSignature, Refusals) {
  const Bytes input = sample();  // the prepared file borrows it
  const PreparedDocument doc = prepared(input, "{}");
  const Bytes file = doc.file.joined();
  Bytes appended = file;
  const std::string more = "% a comment added after preparing\n";
  // The 34 added bytes make the file longer than its /ByteRange accounts for, so the range worked
  // out for the new length no longer matches the stored one.
  appended.insert(appended.end(), more.begin(), more.end());
  Bytes cut = file;
  // The cut falls 100 bytes into a string of 32768 digits, so the string's end and everything
  // after it in the update are gone.
  cut.resize(doc.placeholder.contents_open + 100);

  struct Case {
    const char* what;
    Bytes pdf;
    std::string message;
  } cases[] = {
      {"not a PDF", bytes_of("/ByteRange [0 1 2 3] /Contents <00>"), "no /ByteRange"},
      {"a PDF without a signature", sample(), "no /ByteRange"},
      {"bytes appended after preparing", appended,
       "the /Contents to fill is not the gap that the signature's /ByteRange names"},
      {"cut inside the placeholder", cut, "no /ByteRange"},
  };
  // The first row has both keys as plain text but no PDF structure around them, and gets the same
  // answer as a PDF that was never signed.
  for (const Case& c : cases) {
    EXPECT_EQ(pdf::locate_last_signature(c.pdf).message(), c.message) << c.what;
  }
}

}  // namespace
}  // namespace ovlix
