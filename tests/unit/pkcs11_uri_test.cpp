// pkcs11: URIs (RFC 7512) as the token signer reads them: percent-decoding,
// raw ids, the query's PIN and module, and refusals that never echo a PIN.
#include <gtest/gtest.h>

#include "pkcs11/pkcs11_uri.h"

namespace ovlix::pkcs11 {
namespace {

TEST(Pkcs11Uri, ReadsPathAndQuery) {
  // The escaped semicolon in `object` must be decoded after the split into attributes, or the
  // value would end at "sig". The id mixes upper- and lower-case hex digits and stays raw bytes,
  // since FF is not valid text.
  const auto uri = parse_pkcs11_uri(
      "pkcs11:token=My%20Token;serial=DECC0401;object=sig%3bner;id=%01%A2%ff;type=private;slot-id=7"
      "?pin-source=file:/tmp/pin&module-path=/usr/lib/m.so");
  ASSERT_TRUE(uri.ok()) << uri.message();
  EXPECT_EQ(uri->token, "My Token");
  EXPECT_EQ(uri->serial, "DECC0401");
  EXPECT_EQ(uri->object, "sig;ner");
  EXPECT_EQ(uri->id, (Bytes{0x01, 0xa2, 0xff}));
  EXPECT_EQ(uri->type, "private");
  EXPECT_EQ(uri->slot_id, 7u);
  EXPECT_EQ(uri->pin_source, "file:/tmp/pin");
  EXPECT_EQ(uri->module_path, "/usr/lib/m.so");
  EXPECT_FALSE(uri->pin_value);
  // Encoding escapes each byte of the id and writes lower-case digits, so %A2 comes back as %a2.
  EXPECT_EQ(percent_encoded(*uri->id), "%01%a2%ff");

  // The scheme alone is a valid URI; attributes that are not given stay unset rather than becoming
  // empty.
  const auto bare = parse_pkcs11_uri("pkcs11:");
  ASSERT_TRUE(bare.ok());
  EXPECT_FALSE(bare->token || bare->object || bare->id);
}

TEST(Pkcs11Uri, RefusalsNameTheFaultNotThePin) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"pkcs12:token=x", "pkcs11 URI: it does not start with \"pkcs11:\""},
      {"pkcs11:token=a;token=b", "pkcs11 URI: attribute token given twice"},
      {"pkcs11:id=%01;id=%02", "pkcs11 URI: attribute id given twice"},
      {"pkcs11:color=red", "pkcs11 URI: unknown path attribute \"color\""},
      {"pkcs11:token=x?pin=1", "pkcs11 URI: unknown query attribute \"pin\""},
      {"pkcs11:slot-id=7a", "pkcs11 URI: slot-id is not a decimal number"},
      {"pkcs11:token", "pkcs11 URI: an attribute without a name=value form"},
      {"pkcs11:?pin-value=12%3", "pkcs11 URI: bad percent escape in pin-value"},
      {"pkcs11:?pin-value=secret&pin-value=secret", "pkcs11 URI: attribute pin-value given twice"},
  };
  // Messages are compared in full, which is what proves that no PIN leaks into them: the last two
  // cases carry one, and the expected text names the attribute alone.
  for (const auto& c : cases) {
    const auto uri = parse_pkcs11_uri(c.text);
    ASSERT_FALSE(uri.ok()) << c.text;
    EXPECT_EQ(uri.message(), c.message) << c.text;
  }
}

}  // namespace
}  // namespace ovlix::pkcs11
