/*
 * Checks DER encoding and decoding against hex written out by hand. Three builder tests compare
 * exact output, and those for nesting, integers and OIDs also pass the bytes to a Reader to get
 * the values back. The reader tests feed malformed input and expect a refusal. Each test makes its
 * own objects, so none depends on another having run.
 */
#include <gtest/gtest.h>

#include "der/der.h"
#include "test_support.h"

namespace ovlix {
namespace {

using der::Builder;
using der::Reader;
using test::to_hex;

// The lengths sit on both sides of each change of form: 127 is the last to fit one byte, 128 needs
// 81 80, and 70000 is 0x011170, so three length bytes follow 83.
TEST(DerBuilder, FixesShortAndLongLengths) {
  struct Case {
    size_t content;
    const char* header;
  } cases[] = {{0, "0400"}, {127, "047f"}, {128, "048180"}, {255, "0481ff"},
               {256, "04820100"}, {70000, "0483011170"}};
  for (const Case& c : cases) {
    Builder b;
    b.add_octet_string(Bytes(c.content, 0xAB));
    const std::string hex = to_hex(b.bytes());
    EXPECT_EQ(hex.substr(0, std::string(c.header).size()), c.header) << c.content;
    // Two hex digits make a byte: for 256 the header takes 8 / 2 = 4 bytes, 260 in total.
    EXPECT_EQ(b.bytes().size(), std::string(c.header).size() / 2 + c.content);
  }
}

// The 200-byte string encodes to 203 bytes, the inner sequence to 206 and the outer to 209, so
// both sequences need a long-form length that depends on the finished child.
TEST(DerBuilder, NestedLengthsGrowWhenChildrenGrow) {
  Builder b;
  b.add_sequence([](Builder& outer) {
    outer.add_sequence([](Builder& inner) { inner.add_octet_string(Bytes(200, 1)); });
  });
  Reader r(b.bytes()), outer, inner;
  ASSERT_TRUE(r.read(der::kSequence, &outer));
  ASSERT_TRUE(outer.read(der::kSequence, &inner));
  ByteView contents;
  ASSERT_TRUE(inner.read(der::kOctetString, &contents));
  EXPECT_EQ(contents.size(), 200u);
  EXPECT_TRUE(r.empty() && outer.empty() && inner.empty());
}

TEST(DerBuilder, SetOfSortsEncodingsAscending) {
  Builder b;
  b.add_set_of([](Builder& s) {
    s.add_octet_string(Bytes{0x02});
    s.add_uint64(5);
    // Its length byte 02 puts this after 040102, although its contents 0100 would sort before 02.
    s.add_octet_string(Bytes{0x01, 0x00});
    s.add_octet_string(Bytes{0x01});
  });
  // 020105 < 040101 < 040102 < 04020100
  EXPECT_EQ(to_hex(b.bytes()), "310d" "020105" "040101" "040102" "04020100");
}

// 128 gets a leading zero because a set top bit would make it negative. In the OIDs the first two
// arcs share a byte: 1.2 gives 40 + 2 = 0x2a.
TEST(DerBuilder, IntegersAndOids) {
  struct Case {
    uint64_t value;
    const char* hex;
  } ints[] = {{0, "020100"}, {1, "020101"}, {127, "02017f"}, {128, "02020080"},
              {256, "02020100"}, {UINT64_MAX, "0209" "00ffffffffffffffff"}};
  for (const Case& c : ints) {
    Builder b;
    b.add_uint64(c.value);
    EXPECT_EQ(to_hex(b.bytes()), c.hex);
    Reader r(b.bytes());
    uint64_t back = 0;
    ASSERT_TRUE(r.read_uint64(&back));
    EXPECT_EQ(back, c.value);
  }
  struct OidCase {
    const char* dotted;
    const char* hex;
  } oids[] = {{"1.2.840.113549.1.7.2", "06092a864886f70d010702"},
              {"2.16.840.1.101.3.4.2.1", "0609608648016503040201"},
              {"1.2.840.113583.1.1.8", "06092a864886f72f010108"},
              {"2.5.4.3", "0603550403"}};
  for (const OidCase& c : oids) {
    Builder b;
    b.add_oid(c.dotted);
    EXPECT_EQ(to_hex(b.bytes()), c.hex);
    Reader r(b.bytes());
    std::string back;
    ASSERT_TRUE(r.read_oid_text(&back));
    EXPECT_EQ(back, c.dotted);
  }
}

TEST(DerReader, RejectsWhatIsNotDer) {
  const std::vector<Bytes> bad = {
      {},                        // nothing
      {0x04},                    // no length
      {0x04, 0x05, 0x01},        // length past the end
      {0x04, 0x80},              // indefinite length
      {0x04, 0x81, 0x05, 1, 2, 3, 4, 5},  // long form for a short length
      {0x04, 0x82, 0x00, 0x80},  // leading zero in the length
      {0x1F, 0x81, 0x01, 0x00},  // high tag number form
      {0x04, 0x89, 1, 1, 1, 1, 1, 1, 1, 1, 1},  // length wider than size_t
  };
  for (const Bytes& input : bad) {
    Reader r(input);
    EXPECT_FALSE(r.read_any(nullptr, nullptr)) << test::to_hex(input);
    EXPECT_EQ(r.size(), input.size()) << "a failed read must not advance";
  }
}

TEST(DerReader, SingleElementCheck) {
  EXPECT_TRUE(der::check_single_element(Bytes{0x05, 0x00}).ok());
  EXPECT_FALSE(der::check_single_element(Bytes{0x05, 0x00, 0x00}).ok());
  EXPECT_FALSE(der::check_single_element(Bytes{}).ok());
  EXPECT_FALSE(der::check_single_element(Bytes{0x30, 0x05}).ok());
}

// An OID may not be empty or end on a byte with its continuation bit set. The integers are empty,
// negative, padded with a needless zero, and 2^64, one more than uint64_t holds.
TEST(DerReader, OidAndIntegerEdgeCases) {
  const std::vector<Bytes> bad_oids = {{0x06, 0x00}, {0x06, 0x01, 0x81}, {0x06, 0x02, 0x2a, 0x80}};
  for (const Bytes& input : bad_oids) {
    Reader r(input);
    std::string text;
    EXPECT_FALSE(r.read_oid_text(&text)) << test::to_hex(input);
  }
  const std::vector<Bytes> bad_ints = {{0x02, 0x00}, {0x02, 0x01, 0x80}, {0x02, 0x02, 0x00, 0x01},
                                       {0x02, 0x09, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}};
  for (const Bytes& input : bad_ints) {
    Reader r(input);
    uint64_t v;
    EXPECT_FALSE(r.read_uint64(&v)) << test::to_hex(input);
  }
}

}  // namespace
}  // namespace ovlix
