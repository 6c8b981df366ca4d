#include <gtest/gtest.h>

#include <string>

#include "fields/embed.h"
#include "pdfutil/byte_range.h"
#include "pdfutil/header_rule.h"

namespace ovlix {
namespace {

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }
std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A signature dictionary with the placeholders, as preparation writes it.
std::string sig_dict(size_t contents_size) {
  return "<</Type /Sig /ByteRange " + std::string(kByteRangePlaceholder) + " /Contents <" +
         std::string(2 * contents_size, '0') + "> /M (D:20260101000000Z)>>";
}

TEST(RfindBytes, LastOccurrence) {
  struct Case {
    std::string haystack, needle;
    size_t expected;
  };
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

TEST(FinalizeByteRange, PatchesInPlaceAndCoversAllButTheString) {
  const std::string head = "%PDF-1.7\n1 0 obj\n";
  const std::string tail = "\nendobj\ntrailer\n%%EOF\n";
  Bytes pdf = bytes_of(head + sig_dict(8) + tail);
  const size_t size_before = pdf.size();

  auto result = finalize_byte_range(pdf);
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_EQ(pdf.size(), size_before);

  const std::string text = text_of(pdf);
  const size_t open = text.find("/Contents <") + 10;
  EXPECT_EQ(result->open, open);
  EXPECT_EQ(result->close, open + 17);
  const ByteRange expected{0, open, open + 18, size_before - (open + 18)};
  EXPECT_EQ(result->range, expected);

  // The array keeps its width: numbers, then spaces, then "]".
  const std::string numbers = "[0 " + std::to_string(open) + " " + std::to_string(open + 18) +
                              " " + std::to_string(expected[3]);
  const size_t array_at = text.find("/ByteRange ") + 11;
  EXPECT_EQ(text.substr(array_at, 36),
            numbers + std::string(35 - numbers.size(), ' ') + "]");

  const Bytes covered = cut_to_be_signed(pdf, result->range);
  EXPECT_EQ(text_of(covered), text.substr(0, open) + text.substr(open + 18));
}

TEST(FinalizeByteRange, OnlyTheLastSignatureIsTouched) {
  const std::string earlier = "<</ByteRange [0 10 20 30] /Contents <ABCD>>>";
  Bytes pdf = bytes_of("%PDF-1.7\n" + earlier + "\n" + sig_dict(4) + "\n");
  ASSERT_TRUE(finalize_byte_range(pdf).ok());
  EXPECT_EQ(text_of(pdf).substr(9, earlier.size()), earlier);
}

TEST(FinalizeByteRange, SkipsContentsThatAreNotAHexString) {
  // A page's /Contents reference and a dictionary value sit between the
  // /ByteRange and the signature's string.
  Bytes pdf = bytes_of("<</ByteRange " + std::string(kByteRangePlaceholder) +
                       " /Contents 7 0 R /Contents<</X 1>> /Contents\r\n\t <00>>>");
  auto result = finalize_byte_range(pdf);
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_EQ(text_of(pdf).substr(result->open, 4), "<00>");
}

TEST(FinalizeByteRange, Failures) {
  struct Case {
    std::string input;
    std::string message;
  } cases[] = {
      {"%PDF-1.7 no signature here", "no /ByteRange"},
      {"/ByteRange 0 10 /Contents <00>", "["},
      {"/ByteRange [0 10 /Contents <00>", "]"},
      {"/ByteRange [0 1 2 3] /Contents 5 0 R", "no /Contents"},
      {"/ByteRange [0 1 2 3] /Contents", "no /Contents"},
      {"/ByteRange [0 1 2 3] /Contents <<", "no /Contents"},
      {"/ByteRange [0 1 2 3] /Contents <0000", ">"},
      {"/ByteRange [0 1] /Contents <0000>", "ByteRange placeholder too short"},
  };
  for (const Case& c : cases) {
    Bytes pdf = bytes_of(c.input);
    auto result = finalize_byte_range(pdf);
    ASSERT_FALSE(result.ok()) << c.input;
    EXPECT_EQ(result.message(), c.message) << c.input;
    EXPECT_EQ(text_of(pdf), c.input) << "a failure must leave the bytes alone";
  }
}

TEST(EmbedCms, FillsTheHexStringAndPadsWithZeros) {
  struct Case {
    Bytes cms;
    std::string contents;
  } cases[] = {
      {{0x30, 0xAB}, "<30AB0000>"},
      {{0x01, 0x23, 0x45, 0x67}, "<01234567>"},  // exactly half the capacity
      {{}, "<00000000>"},                         // empty CMS: all zeros again
  };
  for (const Case& c : cases) {
    Bytes pdf = bytes_of("<</ByteRange [0 1 2 3] /Contents <FFFFFFFF>>>");
    ASSERT_TRUE(embed_cms(pdf, c.cms).ok());
    EXPECT_EQ(text_of(pdf), "<</ByteRange [0 1 2 3] /Contents " + c.contents + ">>");
  }
}

TEST(EmbedCms, TooBigNamesBothSizes) {
  Bytes pdf = bytes_of("/ByteRange [0 1 2 3] /Contents <00000000>");
  const Bytes before = pdf;
  auto result = embed_cms(pdf, Bytes(5, 0xFF));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.message(), "CMS 5 bytes too big for the 8-hex container (raise contents_size)");
  EXPECT_EQ(pdf, before);

  Bytes empty_container = bytes_of("/ByteRange [0 1 2 3] /Contents <>");
  EXPECT_TRUE(embed_cms(empty_container, {}).ok());
  EXPECT_EQ(embed_cms(empty_container, Bytes{1}).message(),
            "CMS 1 bytes too big for the 0-hex container (raise contents_size)");
}

TEST(EmbedCms, LeavesByteRangeAsIs) {
  // Embedding relies on the text only; a byte range that was never
  // finalised is not looked at.
  Bytes pdf = bytes_of(sig_dict(2));
  ASSERT_TRUE(embed_cms(pdf, Bytes{0xCA, 0xFE}).ok());
  EXPECT_NE(text_of(pdf).find(std::string(kByteRangePlaceholder)), std::string::npos);
  EXPECT_NE(text_of(pdf).find("<CAFE>"), std::string::npos);
}

TEST(HeaderRule, BlanksOnlyVersionOneHeadersAfterTheInput) {
  struct Case {
    std::string bytes;
    size_t from;
    std::string expected;
  } cases[] = {
      {"%PDF-1.7\nA%PDF-1.7\nB", 9, "%PDF-1.7\nA%       \nB"},
      {"%PDF-1.4\n%PDF-2.0\n", 9, "%PDF-1.4\n%PDF-2.0\n"},
      {"x%PDF-1.5%PDF-1.6", 0, "x%       %       "},
      {"%PDF-1.", 0, "%      "},  // at the very end: only what is there
      {"%PDF-1.7", 1, "%PDF-1.7"},
  };
  for (const Case& c : cases) {
    Bytes bytes = bytes_of(c.bytes);
    blank_stray_headers(bytes, c.from);
    EXPECT_EQ(text_of(bytes), c.expected) << c.bytes;
  }
}

}  // namespace
}  // namespace ovlix
