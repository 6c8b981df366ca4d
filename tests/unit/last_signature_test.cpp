// The tests' reader of the last signature: it takes the signature made last
// whatever the field order, and a byte range outside the file is a test
// failure rather than a read past the buffer.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "last_signature.h"
#include "ops/field_operations.h"
#include "pdf_fixture.h"
#include "test_support.h"

namespace ovlix {
namespace {

using namespace test;

Bytes signed_field(const Bytes& pdf, const std::string& name) {
  auto result = sign_field(pdf, read_pki("leaf-modern.p12"),
                           "{\"password\":\"test-pass\",\"field_name\":\"" + name + "\"}");
  EXPECT_TRUE(result.ok()) << name << ": " << result.message();
  return result.ok() ? result->joined() : Bytes{};
}

// "Second" is signed first, so the signature made last is in the field
// listed first.
Bytes signed_against_field_order() {
  const Bytes fields = make_pdf({.form = FixtureSpec::Form::kDirect, .field_names = {"First", "Second"}});
  return signed_field(signed_field(fields, "Second"), "First");
}

TEST(LastSignature, IsTheOneMadeLastNotTheLastField) {
  const Bytes pdf = signed_against_field_order();
  ASSERT_FALSE(pdf.empty());
  const LastSignature last = last_signature(pdf);
  ASSERT_FALSE(last.cms.empty());
  // The whole file but the /Contents string: the second signing's range.
  const Bytes earlier = signed_field(make_pdf({.form = FixtureSpec::Form::kDirect, .field_names = {"First", "Second"}}),
                                     "Second");
  EXPECT_GT(last.covered.size(), earlier.size());
  EXPECT_EQ(Bytes(last.covered.begin(), last.covered.begin() + 16), Bytes(pdf.begin(), pdf.begin() + 16));
  EXPECT_EQ(Bytes(last.covered.end() - 16, last.covered.end()), Bytes(pdf.end() - 16, pdf.end()));
}

TEST(LastSignature, RangeOutsideTheFileFailsTheTest) {
  Bytes pdf = signed_against_field_order();
  ASSERT_FALSE(pdf.empty());
  // Widen the last signature's final length in place, keeping the array's
  // width so that no offset moves.
  const std::string text(pdf.begin(), pdf.end());
  const size_t open = text.find('[', text.rfind("/ByteRange"));
  const size_t close = text.find(']', open);
  std::istringstream numbers(text.substr(open + 1, close - open - 1));
  std::string at, first, second;
  uint64_t length = 0;
  numbers >> at >> first >> second >> length;
  std::string widened = at + " " + first + " " + second + " " + std::to_string(length + 1000000);
  ASSERT_LE(widened.size(), close - open - 1);
  widened.resize(close - open - 1, ' ');
  std::copy(widened.begin(), widened.end(), pdf.begin() + static_cast<std::ptrdiff_t>(open + 1));
  LastSignature parts;
  EXPECT_NONFATAL_FAILURE(parts = last_signature(pdf), "outside a file of");
  EXPECT_TRUE(parts.covered.empty() && parts.cms.empty());
}

}  // namespace
}  // namespace ovlix
