/*
 * Checks the brand held in process-wide state and the texts built from it. filter_brand() only
 * computes a cleaned value, and store_brand() is what makes the later calls see it: the brand,
 * build properties and field names and the producer text all follow the stored value. The XMP
 * tests then put that producer text into metadata. Because the state is shared, the fixture clears
 * the brand after each test.
 */
#include <gtest/gtest.h>

#include "branding/brand.h"
#include "branding/producer.h"

namespace ovlix {
namespace {

class BrandTest : public ::testing::Test {
 protected:
  // A brand left behind would break another test's unbranded expectations, such as brand_text()
  // being "Ovlix".
  void TearDown() override { store_brand(""); }
};

TEST_F(BrandTest, FilterKeepsLettersAndDigitsLowerCased) {
  struct Case {
    const char* input;
    const char* stored;
  } cases[] = {
      {"My App, v2!", "myappv2"},
      {"ABCDEFGHIJKLMNOP", "abcdefghijkl"},   // first twelve only
      {"a b-c_d.1 2", "abcd12"},
      {"--- ...", ""},
      {"Caf\xC3\xA9 \xE2\x82\xAC 9", "caf9"},  // non-ASCII letters dropped
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(filter_brand(c.input), c.stored) << c.input;
}

TEST_F(BrandTest, DerivedTextsFollowTheStoredBrand) {
  EXPECT_EQ(brand_text(), "Ovlix");
  EXPECT_EQ(build_properties_name(), "Ovlix 1.0.5");
  EXPECT_EQ(branded_default_field_name(), "Ovlix_1");

  // The brand is joined with an underscore, before the version or the field number: "ACME" is
  // filtered to "acme" and gives "Ovlix_acme 1.0.5" and "Ovlix_acme_1".
  store_brand(filter_brand("ACME"));
  EXPECT_EQ(brand_text(), "Ovlix_acme");
  EXPECT_EQ(build_properties_name(), "Ovlix_acme 1.0.5");
  EXPECT_EQ(branded_default_field_name(), "Ovlix_acme_1");

  store_brand("");
  EXPECT_EQ(brand_text(), "Ovlix");
}

TEST_F(BrandTest, ProducerTextIsBrandedAndVersioned) {
  const std::string plain = producer_text();
  EXPECT_EQ(plain, "Ovlix 1.0.5; PDF signatures \xC2\xA9 2026 Ovlix developers");
  EXPECT_EQ(producer_marker(), "Ovlix 1.0.0; PDF sig");

  store_brand("js");
  // Only the first part carries the brand.
  EXPECT_EQ(producer_text(), "Ovlix_js 1.0.5; PDF signatures \xC2\xA9 2026 Ovlix developers");
}

TEST_F(BrandTest, XmpProducerRewrite) {
  const std::string producer = producer_text();
  struct Case {
    std::string xmp;
    // nullopt means that there is nothing to write back: no complete producer value, one that
    // already starts with the marker, or one that is not UTF-8.
    std::optional<std::string> expected;
  } cases[] = {
      {"<x><pdf:Producer>Word</pdf:Producer></x>",
       "<x><pdf:Producer>" + producer + "</pdf:Producer></x>"},
      {"<x><pdf:Producer></pdf:Producer></x>", "<x><pdf:Producer>" + producer + "</pdf:Producer></x>"},
      {"<rdf:Description pdf:Producer=\"Word\" a=\"b\"/>",
       "<rdf:Description pdf:Producer=\"" + producer + "\" a=\"b\"/>"},
      // A closing tag before the opening one: fall back to the attribute form.
      {"</pdf:Producer><pdf:Producer> pdf:Producer=\"x\"",
       "</pdf:Producer><pdf:Producer> pdf:Producer=\"" + producer + "\""},
      {"<x>no producer here</x>", std::nullopt},
      {"<x pdf:Producer=\"unterminated/>", std::nullopt},
      {"<pdf:Producer>Ovlix 1.0.0; PDF sig already</pdf:Producer>", std::nullopt},
      {"<pdf:Producer>\xFF</pdf:Producer>", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rewrite_xmp_producer(as_bytes(c.xmp)), c.expected) << c.xmp;
  }
}

TEST_F(BrandTest, XmpRewriteTwiceDoesNotStack) {
  const std::string xmp = "<pdf:Producer>Word</pdf:Producer>";
  const auto once = rewrite_xmp_producer(as_bytes(xmp));
  ASSERT_TRUE(once.has_value());
  // The first result says 1.0.5 while producer_marker() says 1.0.0, so the second call rewrites
  // again. It replaces the whole value, which is why the text stays equal.
  const auto twice = rewrite_xmp_producer(as_bytes(*once));
  ASSERT_TRUE(twice.has_value());
  EXPECT_EQ(*twice, *once);
}

}  // namespace
}  // namespace ovlix
