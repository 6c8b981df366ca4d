/*
 * Exercises timestamping from the request bytes up to tokens embedded in CMS and PDF signatures,
 * against a local service whose paths answer in different ways. The TimestampTest fixture starts
 * that service and points the default and fallback authorities at it; a test redirects them with
 * use_authorities and then reads hits() to learn who was asked and with which Authorization
 * header. Hit counts add up within a test, so the order of its steps matters. Signatures and
 * tokens are taken apart by small DER walkers and judged by the openssl command line as a second
 * opinion.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "ops/cms.h"
#include "ops/doc_timestamp.h"
#include "cms/cms_reader.h"
#include "cms/parsed_cms.h"
#include "crypto/openssl_handles.h"
#include "crypto/openssl_support.h"
#include "ops/sign_cms.h"
#include "der/der.h"
#include "der/oids.h"
#include "http/http_testing.h"
#include "last_signature.h"
#include "pdf_checks.h"
#include "pdf_fixture.h"
#include "pki_service.h"
#include "ops/sign.h"
#include "test_support.h"
#include "tsa/timestamp_client.h"
#include "tsa/tsa_testing.h"
#include "verify/timestamp_check.h"

namespace ovlix {
namespace {

using test::PkiService;

// Port 0 can never be listened on, so a connection to it always fails.
constexpr char kClosedPort[] = "http://127.0.0.1:0/tsa";

Bytes sha256(ByteView data) { return crypto::digest(crypto::DigestKind::kSha256, data); }

Bytes sample_digest() { return sha256(as_bytes("the signature value")); }

std::string service_credentials() {
  // The plain user:password form; the tests base64-encode this same string to predict the Basic
  // header.
  return std::string(test::kServiceUser) + ":" + test::kServicePassword;
}

// The signature octets and the timestamp tokens of the one SignerInfo of a
// ContentInfo(SignedData).
struct SignerParts {
  // Content of the OCTET STRING without tag and length, because the digest that a signature
  // timestamp covers is taken over exactly these octets.
  Bytes signature;
  // Each entry is a complete DER element, header included, so it can go to verify_token as it
  // stands.
  std::vector<Bytes> tokens;
};

// The readers only move forward, so the reads must follow the field order of the structure. The
// EXPECT calls do not stop the walk: on malformed input the test is marked failed and the parts
// come back empty or incomplete.
SignerParts signer_parts(ByteView cms) {
  SignerParts parts;
  der::Reader outer(cms), ci, explicit_content, sd, infos, si, unsigned_attrs;
  std::string type;
  // Steps through the ContentInfo sequence, its type and the explicit [0] wrapper to reach the
  // SignedData sequence.
  EXPECT_TRUE(outer.read(der::kSequence, &ci) && ci.read_oid_text(&type) &&
              ci.read(der::context_constructed(0), &explicit_content) &&
              explicit_content.read(der::kSequence, &sd));
  // Passes over version, digest algorithms, encapsulated content and the optional certificates.
  // The closing infos.empty() holds the helper to a single signer; a second SignerInfo would
  // otherwise go unnoticed.
  EXPECT_TRUE(sd.skip(der::kInteger) && sd.skip(der::kSet) && sd.skip(der::kSequence) &&
              sd.skip_optional(der::context_constructed(0)) && sd.read(der::kSet, &infos) &&
              infos.read(der::kSequence, &si) && infos.empty());
  ByteView signature;
  // The signer identifier is read with any tag because CMS lets it be either an issuer and serial
  // number or a tagged key identifier. The signed attributes are optional, the two algorithm
  // sequences around them are not.
  EXPECT_TRUE(si.skip(der::kInteger) && si.read_any(nullptr, nullptr) && si.skip(der::kSequence) &&
              si.skip_optional(der::context_constructed(0)) && si.skip(der::kSequence) &&
              si.read(der::kOctetString, &signature));
  parts.signature = to_bytes(signature);
  // Unsigned attributes are optional: without them tokens stays empty, which is how a test sees
  // that a signature has no timestamp.
  if (si.read(der::context_constructed(1), &unsigned_attrs)) {
    der::Reader attribute, values;
    while (unsigned_attrs.read(der::kSequence, &attribute)) {
      EXPECT_TRUE(attribute.read_oid_text(&type) && attribute.read(der::kSet, &values));
      // Only signature timestamps are expected here, so any other unsigned attribute fails the
      // test instead of being collected as a token.
      EXPECT_EQ(type, "1.2.840.113549.1.9.16.2.14");
      ByteView token;
      while (values.read_any(nullptr, nullptr, &token)) parts.tokens.push_back(to_bytes(token));
    }
  }
  return parts;
}

// `openssl ts -verify` of a token against the test root for a digest.
test::CommandResult verify_token(ByteView token, ByteView digest) {
  const std::string dir = test::make_temp_dir();
  test::write_file(dir + "/token.der", token);
  // -token_in says that the file holds a bare token and not a whole timestamp response. Only
  // root.pem is an anchor; the chain file merely offers certificates for building the path.
  auto result = test::run_command("openssl ts -verify -digest " + test::to_hex(digest) + " -in " + dir +
                                  "/token.der -token_in -CAfile " + test::pki_path("root.pem") +
                                  " -untrusted " + test::pki_path("tsa-chain.pem"));
  test::run_command("rm -rf " + dir);
  return result;
}

// Checks a detached signature: the signed bytes are not inside the CMS, so they are handed over
// with -content. -binary keeps openssl from translating line endings, which would change the
// digest, and -purpose any lifts its default demand for an S/MIME signing certificate.
test::CommandResult verify_cms(ByteView cms, ByteView data) {
  const std::string dir = test::make_temp_dir();
  test::write_file(dir + "/sig.der", cms);
  test::write_file(dir + "/data.bin", data);
  auto result = test::run_command("openssl cms -verify -binary -inform DER -in " + dir +
                                  "/sig.der -content " + dir + "/data.bin -CAfile " +
                                  test::pki_path("root.pem") + " -purpose any -out /dev/null");
  test::run_command("rm -rf " + dir);
  return result;
}

class TimestampTest : public ::testing::Test {
 protected:
  // The built-in authorities start as a local path that refuses, so no case
  // here reaches the public network, even one that falls back.
  void SetUp() override {
    // Has to come first, since use_authorities builds its URLs by asking the service.
    service_ = std::make_unique<PkiService>();
    use_authorities("/404", "/404");
  }
  void TearDown() override {
    // The authorities are set through free functions and outlive the fixture. Without this reset a
    // later test in the same program, such as the one on the built-in URLs, would see addresses of
    // a service that is gone.
    tsa_testing::reset_authorities();
    service_.reset();
  }
  std::string url(std::string_view path) const { return service_->url(path); }
  void use_authorities(std::string_view default_path, std::string_view fallback_path) {
    // Takes paths on the local service, not URLs, with the default authority first and the
    // fallback second.
    tsa_testing::set_authorities(url(default_path), url(fallback_path));
  }

  // Made anew for each test; the exact hit counts expected below rely on starting from zero.
  std::unique_ptr<PkiService> service_;
};

TEST(TimestampRequest, ExactBytes) {
  Bytes digest;
  // The bytes 0 to 31 all differ, so a reordered or shortened digest would show in the expected
  // hex.
  for (int i = 0; i < 32; ++i) digest.push_back(static_cast<uint8_t>(i));
  const auto request = timestamp_request_der(digest);
  ASSERT_TRUE(request.ok()) << request.message();
  EXPECT_EQ(test::to_hex(*request),
            "3037020101302f300b0609608648016503040201"
            "0420000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
            "0101ff");
  // The length byte 0x37 announces 55 content bytes; with the two header bytes that makes 57.
  EXPECT_EQ(request->size(), 57u);
  EXPECT_EQ(timestamp_request_der(digest).value(), *request);  // no nonce: the same every time
  EXPECT_EQ(timestamp_request_der(Bytes(31)).message(), "req der: the digest must be 32 bytes");
}

TEST(TimestampRequest, BuiltInAuthoritiesArePlainHttp) {
  const TimestampAuthorities authorities = timestamp_authorities();
  // rfind with position 0 can match only at the start of the string, so a result of 0 means
  // "begins with". The same idiom serves for the message prefixes further down.
  EXPECT_EQ(authorities.default_url.rfind("http://", 0), 0u);
  EXPECT_EQ(authorities.fallback_url.rfind("http://", 0), 0u);
  EXPECT_NE(authorities.default_url, authorities.fallback_url);
}

// Runs one request against each kind of answer. Tokens are also verified with openssl for the same
// digest, so a success that returns the wrong bytes would still be caught.
TEST_F(TimestampTest, AnswersAndMessages) {
  const Bytes digest = sample_digest();
  const struct {
    std::string path;
    std::optional<std::string> auth;
    std::string message;  // empty: a token; ends with "*": a prefix
  } cases[] = {
      {"/tsa", std::nullopt, ""},
      {"/tsa/odd-status", std::nullopt, ""},  // a token under a rejection status is taken
      {"/tsa/slow?seconds=1", std::nullopt, ""},
      {"/tsa/auth", service_credentials(), ""},
      {"/tsa/auth", std::nullopt, "resp der: *"},  // the 401 page
      {"/tsa/rejected", std::nullopt, "TSA returned no token (status not granted)"},
      {"/tsa/extra", std::nullopt, "resp der: trailing data after the response"},
      {"/404", std::nullopt, "resp der: the response is not a DER SEQUENCE"},
      {"/garbage", std::nullopt, "resp der: *"},
      {"/empty", std::nullopt, "empty response from " + url("/empty")},
      {"/tsa/wrong-imprint", std::nullopt, "TSA token imprint does not match the request"},
      {"/tsa/not-signed-data", std::nullopt, "TSA token unreadable: *"},
  };
  for (const auto& c : cases) {
    const auto result = request_timestamp(url(c.path), c.auth, digest);
    // The empty message has to be ruled out before back() is called below, which is undefined on
    // an empty string.
    if (c.message.empty()) {
      ASSERT_TRUE(result.ok()) << c.path << ": " << result.message();
      const auto verified = verify_token(*result, digest);
      EXPECT_EQ(verified.exit_code, 0) << c.path << "\n" << verified.output;
    } else if (c.message.back() == '*') {
      ASSERT_FALSE(result.ok()) << c.path;
      // Drops the "*" marker: "resp der: *" becomes the prefix "resp der: ". Such cases leave the
      // parser's wording of the rest open.
      const std::string prefix = c.message.substr(0, c.message.size() - 1);
      EXPECT_EQ(result.message().rfind(prefix, 0), 0u) << c.path << ": " << result.message();
    } else {
      ASSERT_FALSE(result.ok()) << c.path;
      EXPECT_EQ(result.message(), c.message) << c.path;
    }
  }
  // curl's exit code 7 means that it could not connect. Only the start is compared, because curl's
  // own text follows.
  EXPECT_TRUE(request_timestamp(kClosedPort, std::nullopt, digest)
                  .message()
                  .starts_with(std::string("curl POST failed for ") + kClosedPort + " (curl: (7) "));
  // With a program name that does not exist, the spawn itself fails before any request goes out,
  // giving a message distinct from curl's own errors.
  http_testing::set_curl_program("curl-missing-xyz");
  EXPECT_EQ(request_timestamp(url("/tsa"), std::nullopt, digest).message(),
            "spawn curl: No such file or directory");
  // The program name is set outside the fixture and TearDown does not restore it, so leaving it
  // would break later requests. The check above is an EXPECT, so a mismatch there still reaches
  // this line.
  http_testing::set_curl_program("curl");
}

TEST_F(TimestampTest, FallbackRules) {
  const Bytes digest = sample_digest();
  const std::string credentials = service_credentials();
  const std::string basic = "Basic " + base64_encode(as_bytes(credentials));

  // No URL: the default authority first, with the caller's credentials; on
  // failure the fallback, without them.
  use_authorities("/tsa/rejected", "/tsa");
  auto token = timestamp_with_fallback(std::nullopt, credentials, digest);
  ASSERT_TRUE(token.ok()) << token.message();
  EXPECT_EQ(verify_token(*token, digest).exit_code, 0);
  // The list has one entry per request, and an empty string stands for a request without the
  // header. Comparing whole lists therefore checks the number of requests as well as what they
  // carried.
  EXPECT_EQ(service_->hits("/tsa/rejected").authorization, std::vector<std::string>{basic});
  EXPECT_EQ(service_->hits("/tsa").authorization, std::vector<std::string>{""});

  // A default authority that answers is the only one asked.
  use_authorities("/tsa/odd-status", "/tsa/extra");
  EXPECT_TRUE(timestamp_with_fallback(std::nullopt, std::nullopt, digest).ok());
  // The default's odd status still comes with a token, which counts as an answer, so the fallback
  // must stay at zero.
  EXPECT_EQ(service_->hits("/tsa/extra").count, 0);

  // The fallback authority's own URL: one attempt, its message unchanged.
  use_authorities("/tsa", "/tsa/rejected");
  EXPECT_EQ(timestamp_with_fallback(url("/tsa/rejected"), std::nullopt, digest).message(),
            "TSA returned no token (status not granted)");
  EXPECT_EQ(service_->hits("/tsa/rejected").count, 2);  // one more than above
  EXPECT_EQ(service_->hits("/tsa").count, 1);           // unchanged

  // A custom URL that fails, while the fallback answers: its token, no error.
  // An empty URL counts as given (curl fails on it), and a token for another
  // digest counts as a failure.
  use_authorities("/404", "/tsa");
  for (const std::string& custom : {url("/empty"), std::string(), url("/tsa/wrong-imprint")}) {
    const auto result = timestamp_with_fallback(custom, credentials, digest);
    ASSERT_TRUE(result.ok()) << custom << ": " << result.message();
    EXPECT_EQ(verify_token(*result, digest).exit_code, 0) << custom;
  }
  EXPECT_EQ(service_->hits("/404").count, 0);  // the default is not asked when a URL is given
  // One from the first step, when "/tsa" was the fallback of the rejected default, plus one for
  // each of the three custom URLs: 1 + 3 = 4.
  EXPECT_EQ(service_->hits("/tsa").count, 4);

  // Both failing: the two messages joined.
  use_authorities("/tsa", "/404");
  // The caller's URL failed first, so its message comes first, then "; fallback: " and the second
  // message. The default "/tsa" would have granted a token, so this also shows that it was passed
  // over.
  EXPECT_EQ(timestamp_with_fallback(url("/tsa/rejected"), std::nullopt, digest).message(),
            "TSA returned no token (status not granted); fallback: resp der: the response is not a DER "
            "SEQUENCE");
  // The double space after "for" is where the URL would stand: it is empty here.
  EXPECT_EQ(timestamp_with_fallback(std::string(), std::nullopt, digest).message(),
            "curl POST failed for  (curl: (3) URL using bad/illegal format or missing URL); fallback: "
            "resp der: the response is not a DER SEQUENCE");
}

TEST_F(TimestampTest, FallbackCanBeTurnedOff) {
  const Bytes digest = sample_digest();
  const Bytes pdf = test::make_pdf({});
  const Bytes p12 = test::read_pki("leaf-modern.p12");
  // The fallback authority would answer; with tsa_fallback false it is
  // never asked, in each operation that timestamps.
  use_authorities("/tsa/rejected", "/tsa/fallback");
  // Calls the function directly with its last argument false; the calls after it reach the same
  // switch through the tsa_fallback option.
  EXPECT_EQ(timestamp_with_fallback(std::nullopt, std::nullopt, digest, false).message(),
            "TSA returned no token (status not granted)");
  const std::string refused = "TSA returned no token (status not granted)";
  const nlohmann::json off = {{"password", "test-pass"}, {"timestamp", true}, {"tsa_fallback", false}};
  EXPECT_EQ(cms_pfx(as_bytes("data"), p12, off.dump()).message(), refused);
  EXPECT_EQ(sign_pfx(pdf, p12, off.dump()).message(), refused);
  // With "timestamp" off, the refusal can only come from the timestamp that "lta" asks for by
  // itself.
  nlohmann::json lta = off;
  lta["lta"] = true;
  lta["timestamp"] = false;
  EXPECT_EQ(sign_pfx(pdf, p12, lta.dump()).message(), refused);
  EXPECT_EQ(add_doctimestamp_with_options(pdf, R"({"tsa_fallback": false})").message(), refused);
  EXPECT_EQ(service_->hits("/tsa/fallback").count, 0);
  // One for each call above: the direct request, cms_pfx, sign_pfx with "timestamp", sign_pfx with
  // "lta", and the document timestamp.
  EXPECT_EQ(service_->hits("/tsa/rejected").count, 5);

  // The default (and a non-boolean value) keeps the fallback.
  for (const char* options : {"{}", R"({"tsa_fallback": "no"})", R"({"tsa_fallback": true})"}) {
    EXPECT_TRUE(add_doctimestamp_with_options(pdf, options).ok()) << options;
  }
  // The default is still the rejecting path, so each of the three option sets needed the fallback
  // once.
  EXPECT_EQ(service_->hits("/tsa/fallback").count, 3);
}

// The TSTInfo of a token, as the DER value inside its encapsulated content.
ByteView tst_info_of(ByteView token) {
  der::Reader outer(token), ci, explicit_content, sd, encap, econtent;
  std::string type;
  ByteView tst_info;
  // Same route into the SignedData as in signer_parts, but here the encapsulated content is
  // opened, since a token carries its TSTInfo there inside an OCTET STRING.
  EXPECT_TRUE(outer.read(der::kSequence, &ci) && ci.read_oid_text(&type) &&
              ci.read(der::context_constructed(0), &explicit_content) &&
              explicit_content.read(der::kSequence, &sd) && sd.skip(der::kInteger) && sd.skip(der::kSet) &&
              sd.read(der::kSequence, &encap) && encap.read_oid_text(&type) &&
              encap.read(der::context_constructed(0), &econtent) && econtent.read(der::kOctetString, &tst_info));
  // A view into the token's own buffer, not a copy: the token must outlive it, and the distance
  // between their data pointers is the offset of the TSTInfo.
  return tst_info;
}

// The token reader's imprint check says what `openssl ts -verify` says,
// whole or in parts; what is not a token is named.
TEST_F(TimestampTest, TokenReaderAgreesWithOpensslTs) {
  const Bytes data = to_bytes(as_bytes("bytes a timestamp stamps"));
  const Bytes other = to_bytes(as_bytes("other bytes"));
  const auto token = request_timestamp(url("/tsa"), std::nullopt, sha256(data));
  ASSERT_TRUE(token.ok()) << token.message();
  const auto stamp = TimestampToken::open(*token);
  ASSERT_TRUE(stamp.ok()) << stamp.message();
  // The object identifier of SHA-256, matching the digest that was sent.
  EXPECT_EQ(stamp->imprint_algorithm(), "2.16.840.1.101.3.4.2.1");
  EXPECT_EQ(to_bytes(stamp->imprint()), sha256(data));
  // Allows just under five minutes either way between the token's time and this clock.
  EXPECT_LT(std::llabs(crypto::time_seconds(stamp->gen_time()) - static_cast<int64_t>(time(nullptr))), 300);

  const ByteView whole(data);
  // The second case splits the data after five bytes and must count as the same stamped content as
  // the whole; the last one offers those five bytes alone and must not. The parts are views, so
  // data and other have to live as long as the table.
  const struct {
    ByteParts parts;
    Bytes digest;  // what `openssl ts -verify` is given
    bool stamped;
  } cases[] = {
      {{whole}, sha256(data), true},
      {{whole.first(5), whole.subspan(5)}, sha256(data), true},
      {{ByteView(other)}, sha256(other), false},
      {{whole.first(5)}, sha256(whole.first(5)), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stamp->stamps(c.parts), c.stamped);
    // Comparing the exit code with the same flag ties the reader's verdict to openssl's, for
    // acceptance and refusal alike.
    EXPECT_EQ(verify_token(*token, c.digest).exit_code == 0, c.stamped);
  }

  Bytes broken_info = *token;
  const ByteView info = tst_info_of(*token);
  // Finds the tag by pointer distance and flips its lowest bit, 0x30 to 0x31. All lengths stay
  // correct, so the outer layers still parse and the refusal has to come from reading the TSTInfo
  // itself.
  broken_info[static_cast<size_t>(info.data() - token->data())] ^= 0x01;  // SEQUENCE tag to SET
  const Bytes credentials = test::read_pki("leaf-modern.p12");
  // Builds an ordinary signature to serve as a CMS that is valid but no token: it opens as
  // SignedData, so only the content check can turn it away.
  CmsRequest request;
  request.data = data;
  request.credentials = credentials;
  request.password = "test-pass";
  const auto signature = sign_cms(request);
  ASSERT_TRUE(signature.ok()) << signature.message();
  const struct {
    Bytes bytes;
    std::string message;
  } refused[] = {
      {{}, "not a ContentInfo of SignedData"},
      {sha256(data), "not a ContentInfo of SignedData"},
      {*signature, "no TSTInfo content"},
      {broken_info, "malformed TSTInfo"},
  };
  for (const auto& c : refused) EXPECT_EQ(TimestampToken::open(c.bytes).message(), c.message);
}

TEST_F(TimestampTest, SignCmsEmbedsAVerifiableToken) {
  const Bytes data = to_bytes(as_bytes("bytes covered by the signature"));
  const Bytes p12 = test::read_pki("leaf-modern.p12");
  CmsRequest request;
  request.data = data;
  request.credentials = p12;
  request.password = "test-pass";
  request.pades = true;
  // Signed once without a timestamp as a reference. The comparison below needs both runs to give
  // the same signature octets, so nothing that changes from run to run may enter what is signed.
  const auto untimestamped = sign_cms(request);
  ASSERT_TRUE(untimestamped.ok()) << untimestamped.message();

  request.timestamp = TimestampSettings{url("/tsa"), std::nullopt};
  const auto cms = sign_cms(request);
  ASSERT_TRUE(cms.ok()) << cms.message();
  const SignerParts parts = signer_parts(*cms);
  ASSERT_EQ(parts.tokens.size(), 1u);
  // The timestamped signature is the one of the build without timestamp.
  EXPECT_EQ(parts.signature, signer_parts(*untimestamped).signature);
  // The token stamps the digest of the signature octets, not of the data; data is checked
  // separately through the CMS.
  const auto token_check = verify_token(parts.tokens[0], sha256(parts.signature));
  EXPECT_EQ(token_check.exit_code, 0) << token_check.output;
  EXPECT_NE(token_check.output.find("Verification: OK"), std::string::npos) << token_check.output;
  const auto cms_check = verify_cms(*cms, data);
  EXPECT_EQ(cms_check.exit_code, 0) << cms_check.output;
  // The signer's three certificates, then the token's TSA and intermediate.
  EXPECT_EQ(cms_certificates(*cms).size(), 5u);

  // A timestamp that cannot be had fails the signing.
  use_authorities("/tsa", "/404");
  // The default "/tsa" would grant a token, but with a URL given only the fallback is tried next,
  // so both attempts fail.
  request.timestamp = TimestampSettings{url("/tsa/rejected"), std::nullopt};
  EXPECT_EQ(sign_cms(request).message(),
            "TSA returned no token (status not granted); fallback: resp der: the response is not a DER "
            "SEQUENCE");
}

TEST_F(TimestampTest, CmsPfxTimestampNeverSendsCredentials) {
  const Bytes data = to_bytes(as_bytes("external signing"));
  const Bytes p12 = test::read_pki("leaf-modern.p12");
  nlohmann::json options = {{"password", "test-pass"}, {"timestamp", true}, {"tsa_url", url("/tsa")}};
  const auto cms = cms_pfx(data, p12, options.dump());
  ASSERT_TRUE(cms.ok()) << cms.message();
  const SignerParts parts = signer_parts(*cms);
  ASSERT_EQ(parts.tokens.size(), 1u);
  EXPECT_EQ(verify_token(parts.tokens[0], sha256(parts.signature)).exit_code, 0);
  EXPECT_EQ(verify_cms(*cms, data).exit_code, 0);

  // tsa_auth is not read by this export: the protected authority refuses.
  use_authorities("/tsa/extra", "/tsa/rejected");
  // The default is set to "/tsa/extra", whose trailing-data message differs from the one expected,
  // so asking it by mistake would show in the result.
  options["tsa_url"] = url("/tsa/auth");
  options["tsa_auth"] = service_credentials();
  const auto refused = cms_pfx(data, p12, options.dump());
  // Without credentials the protected path answers with its 401 page, which does not parse as a
  // timestamp response.
  EXPECT_EQ(refused.message().rfind("resp der: ", 0), 0u) << refused.message();
  EXPECT_NE(refused.message().find("; fallback: TSA returned no token (status not granted)"),
            std::string::npos)
      << refused.message();
  // A single empty entry: the authority was asked once, and no Authorization header went with it
  // although tsa_auth was set.
  EXPECT_EQ(service_->hits("/tsa/auth").authorization, std::vector<std::string>{""});

  // Without "timestamp", tsa_url is not read and no request goes out.
  const auto plain = cms_pfx(data, p12, R"({"password": "test-pass", "tsa_url": "http://127.0.0.1:0/"})");
  // The URL names port 0 and the fallback still rejects, so a request sent by mistake would fail
  // the signing here.
  ASSERT_TRUE(plain.ok()) << plain.message();
  EXPECT_TRUE(signer_parts(*plain).tokens.empty());
}


TEST_F(TimestampTest, SignPfxSendsTheTsaCredentials) {
  const Bytes pdf = test::make_pdf({});
  const Bytes p12 = test::read_pki("leaf-modern.p12");
  // The inner braces of tsa_auth make a JSON array of two strings, user and password; the header
  // checked below shows them joined with a colon.
  nlohmann::json options = {{"password", "test-pass"},
                            {"timestamp", true},
                            {"tsa_url", url("/tsa/auth")},
                            {"tsa_auth", {test::kServiceUser, test::kServicePassword}}};
  const auto result = sign_pfx(pdf, p12, options.dump());
  ASSERT_TRUE(result.ok()) << result.message();
  const Bytes signed_pdf = result->joined();
  EXPECT_TRUE(test::last_signature_valid_and_total(test::check_pdf(signed_pdf)));
  // Works on the CMS taken back out of the finished PDF, so the token is checked as it was stored
  // in the document.
  const SignerParts parts = signer_parts(test::last_signature(signed_pdf).cms);
  ASSERT_EQ(parts.tokens.size(), 1u);
  const auto token_check = verify_token(parts.tokens[0], sha256(parts.signature));
  EXPECT_EQ(token_check.exit_code, 0) << token_check.output;
  EXPECT_EQ(service_->hits("/tsa/auth").authorization,
            std::vector<std::string>{"Basic " + base64_encode(as_bytes(service_credentials()))});

  // Both authorities failing fails the signing with the joined message.
  use_authorities("/tsa", "/empty");
  // tsa_auth stays set from above; the result depends only on the two authorities, the rejecting
  // one and the empty fallback.
  options["tsa_url"] = url("/tsa/rejected");
  EXPECT_EQ(sign_pfx(pdf, p12, options.dump()).message(),
            "TSA returned no token (status not granted); fallback: empty response from " + url("/empty"));
}

// An RFC 5755 attribute certificate (unsigned: nothing checks it) naming a
// holder and an issuer by directory name.
Bytes attribute_certificate() {
  // Writes a GeneralName of the directoryName kind, tag [4], around a name with a single common
  // name. The inner sequence stays because a Name is a CHOICE, whose context tag is explicit and
  // wraps it instead of replacing its tag.
  const auto directory_name = [](der::Builder& names, const char* common_name) {
    names.add(der::context_constructed(4), [&](der::Builder& name) {
      name.add_sequence([&](der::Builder& rdns) {
        rdns.add_set_of([&](der::Builder& rdn) {
          rdn.add_sequence([&](der::Builder& pair) {
            pair.add_oid(oid::kCommonName);
            pair.add_primitive(der::kUtf8String, as_bytes(common_name));
          });
        });
      });
    });
  };
  der::Builder b;
  b.add_sequence([&](der::Builder& certificate) {
    certificate.add_sequence([&](der::Builder& info) {
      info.add_uint64(1);  // v2
      info.add_sequence([&](der::Builder& holder) {
        // The holder is given by entityName, [1] IMPLICIT GeneralNames: the tag replaces the
        // sequence's own, so the name goes directly inside.
        holder.add(der::context_constructed(1), [&](der::Builder& names) { directory_name(names, "Holder"); });
      });
      // The issuer is the [0] v2Form, in which issuerName has no tag of its own and so keeps its
      // GeneralNames sequence, unlike the holder above.
      info.add(der::context_constructed(0), [&](der::Builder& v2_form) {
        v2_form.add_sequence([&](der::Builder& names) { directory_name(names, "Attribute Authority"); });
      });
      info.add_sequence([&](der::Builder& algorithm) {
        algorithm.add_oid("1.2.840.113549.1.1.11");
        algorithm.add_null();
      });
      info.add_uint64(7);
      info.add_sequence([&](der::Builder& validity) {
        validity.add_primitive(der::kGeneralizedTime, as_bytes("20260101000000Z"));
        validity.add_primitive(der::kGeneralizedTime, as_bytes("20360101000000Z"));
      });
      // The attributes field is not optional, so an empty sequence has to be written for the
      // structure to parse.
      info.add_sequence([](der::Builder&) {});  // no attributes
    });
    // Repeats the algorithm named inside the info, as certificates state it both within and beside
    // the signed part.
    certificate.add_sequence([&](der::Builder& algorithm) {
      algorithm.add_oid("1.2.840.113549.1.1.11");
      algorithm.add_null();
    });
    // The first content byte of a BIT STRING counts its unused bits, here 0; the single byte after
    // it takes the place of a signature.
    certificate.add_primitive(der::kBitString, Bytes{0x00, 0x5a});
  });
  return b.take();
}

// The token with `extra` ([2] IMPLICIT, a v2AttrCert) added to its
// SignedData's certificates; nothing else changes, and the certificates are
// not signed, so the token stays valid.
Bytes with_attribute_certificate(const Bytes& token, const Bytes& extra) {
  der::Reader outer(token), ci, explicit_content, sd;
  std::string type;
  EXPECT_TRUE(outer.read(der::kSequence, &ci) && ci.read_oid_text(&type) &&
              ci.read(der::context_constructed(0), &explicit_content) &&
              explicit_content.read(der::kSequence, &sd));
  Bytes tagged = extra;
  // Implicit tagging only replaces the first byte, the SEQUENCE tag, and leaves length and
  // contents as they are. The input must therefore not be empty.
  tagged[0] = der::context_constructed(2);
  der::Builder b;
  // The outer layers are built again and not patched, because the added certificate changes the
  // length of each enclosing element.
  b.add_sequence([&](der::Builder& info) {
    info.add_oid(type);
    info.add(der::context_constructed(0), [&](der::Builder& content) {
      content.add_sequence([&](der::Builder& signed_data) {
        uint8_t tag = 0;
        ByteView contents, whole;
        while (sd.read_any(&tag, &contents, &whole)) {
          if (tag != der::context_constructed(0)) {
            // Every other field is copied with its header, byte for byte, so the signer's data and
            // signature stay as they were.
            signed_data.add_raw(whole);
            continue;
          }
          // Opens the [0] certificates by writing its contents without the old header and then the
          // extra element. Tag [2] sorts after the SEQUENCE tag of plain certificates, so
          // appending keeps the DER order of the set.
          signed_data.add(tag, [&](der::Builder& certificates) {
            certificates.add_raw(contents);
            certificates.add_raw(tagged);
          });
        }
      });
    });
  });
  return b.take();
}

// A token whose certificates include an attribute certificate is still a
// timestamp token: OpenSSL's CMS parser reads every certificate choice, and
// the verifier and `openssl cms -verify` accept it (`openssl ts -verify`
// reads tokens as PKCS#7, which has no attribute certificates, and refuses).
TEST_F(TimestampTest, TokenCarryingAnAttributeCertificate) {
  const Bytes stamped = to_bytes(as_bytes("the signature value"));
  auto token = request_timestamp(url("/tsa"), std::nullopt, sha256(stamped));
  ASSERT_TRUE(token.ok()) << token.message();
  const Bytes carrying = with_attribute_certificate(*token, attribute_certificate());
  // A token without a certificates field would come back unchanged, and the checks below would
  // then say nothing about attribute certificates.
  ASSERT_NE(carrying, *token);

  auto roots = verify::TrustRoots::from_pems({std::string(as_text(test::read_pki("root.pem")))});
  ASSERT_TRUE(roots.ok()) << roots.message();
  const verify::TimestampCheck check =
      verify::check_timestamp(carrying, {ByteView(stamped)}, *roots, nullptr, static_cast<int64_t>(time(nullptr)));
  // Compared before valid(), so that a failure prints the reason and not just false.
  EXPECT_EQ(check.problem, "");
  EXPECT_TRUE(check.valid());
  EXPECT_EQ(check.authority, "O=Ovlix Tests,CN=Ovlix Test TSA");
  const std::string dir = test::make_temp_dir();
  test::write_file(dir + "/token.der", carrying);
  // Unlike verify_cms this passes no -content, since a token carries the signed TSTInfo inside
  // itself.
  const test::CommandResult openssl =
      test::run_command("openssl cms -verify -binary -inform DER -in " + dir + "/token.der -CAfile " +
                        test::pki_path("root.pem") + " -purpose any -out /dev/null");
  test::run_command("rm -rf " + dir);
  EXPECT_EQ(openssl.exit_code, 0) << openssl.output;
}

}  // namespace
}  // namespace ovlix
