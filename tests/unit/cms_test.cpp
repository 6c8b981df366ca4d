/*
 * Builds CMS signatures from test credentials and checks their encoding piece by piece. The usual
 * path is leaf_credentials(), then build(), then parse(), which splits the result into raw DER
 * parts for comparison. Other tests go through the sign_cms() wrapper, have the openssl tool
 * verify the result, or read certificates and signer names back. Many comparisons rely on two
 * things: equal input gives equal bytes, and sets are sorted by their encoding.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "cms/cms_reader.h"
#include "cms/credentials.h"
#include "crypto/openssl_support.h"
#include "ops/sign_cms.h"
#include "cms/signed_data.h"
#include "der/der.h"
#include "test_support.h"

namespace ovlix {
namespace {

using der::Reader;

// Loads a new copy on each call, so a test may damage its own credentials without affecting
// another.
Credentials leaf_credentials() {
  auto loaded = load_credentials(test::read_pki("leaf-modern.p12"), "test-pass");
  EXPECT_TRUE(loaded.ok()) << loaded.message();
  return std::move(loaded).value();
}

Bytes build(const Credentials& credentials, ByteView data, bool pades, const std::string& hash,
            std::optional<ByteView> revocation = std::nullopt,
            std::optional<CmsAttribute> unsigned_attribute = std::nullopt) {
  SignedDataInput input;
  input.data = {data};
  // The input only points at the credentials and views the data, so both must outlive the
  // build_signed_data() call below.
  input.credentials = &credentials;
  input.pades = pades;
  input.hash_algo = hash;
  input.revocation_info = revocation;
  input.unsigned_attribute = std::move(unsigned_attribute);
  auto result = build_signed_data(input);
  EXPECT_TRUE(result.ok()) << result.message();
  // A failure is recorded above and gives empty bytes, so the caller's parse() fails its checks
  // instead of reading a value that is not there.
  return result.ok() ? std::move(result).value() : Bytes{};
}

// The parts of a ContentInfo(SignedData) that the tests look at.
struct Parsed {
  uint64_t version = 0;
  std::vector<Bytes> digest_algorithms;
  std::vector<Bytes> certificates;
  uint64_t signer_version = 0;
  Bytes signer_digest_algorithm;
  std::vector<Bytes> signed_attributes;  // whole Attribute encodings, in order
  Bytes signature_algorithm;
  Bytes signature;
  // Set when a [1] element follows the signature value, which is where unsigned attributes go.
  bool has_unsigned = false;
};

std::vector<Bytes> elements(ByteView contents) {
  std::vector<Bytes> out;
  Reader r(contents);
  ByteView whole;
  while (r.read_any(nullptr, nullptr, &whole)) out.emplace_back(whole.begin(), whole.end());
  // read_any() stops both at the end and at a malformed element. Only an empty reader proves that
  // it was the end.
  EXPECT_TRUE(r.empty());
  return out;
}

// Each read consumes one element, so the calls must follow the field order of SignedData and
// SignerInfo. The empty() checks make sure that nothing trails the parts read. Checks are EXPECTs,
// so parsing goes on after a mismatch and the caller gets whatever was collected.
Parsed parse(ByteView cms) {
  Parsed p;
  Reader outer(cms), ci, explicit_content, sd, encap, infos, si;
  std::string type;
  EXPECT_TRUE(outer.read(der::kSequence, &ci) && outer.empty());
  EXPECT_TRUE(ci.read_oid_text(&type));
  EXPECT_EQ(type, "1.2.840.113549.1.7.2");
  EXPECT_TRUE(ci.read(der::context_constructed(0), &explicit_content));
  EXPECT_TRUE(explicit_content.read(der::kSequence, &sd));
  EXPECT_TRUE(sd.read_uint64(&p.version));
  ByteView body;
  EXPECT_TRUE(sd.read(der::kSet, &body));
  p.digest_algorithms = elements(body);
  EXPECT_TRUE(sd.read(der::kSequence, &encap));
  EXPECT_TRUE(encap.read_oid_text(&type) && encap.empty());  // detached: no eContent
  EXPECT_EQ(type, "1.2.840.113549.1.7.1");
  EXPECT_TRUE(sd.read(der::context_constructed(0), &body));
  p.certificates = elements(body);
  // next_is() only looks ahead, so the signer set is still there for the next read.
  EXPECT_FALSE(sd.next_is(der::context_constructed(1)));  // no crls
  EXPECT_TRUE(sd.read(der::kSet, &infos) && sd.empty());
  EXPECT_TRUE(infos.read(der::kSequence, &si) && infos.empty());
  EXPECT_TRUE(si.read_uint64(&p.signer_version));
  EXPECT_TRUE(si.skip(der::kSequence));  // issuerAndSerialNumber
  ByteView whole;
  // read_element() keeps tag and length, which lets tests compare the whole AlgorithmIdentifier as
  // hex; read() would give the contents alone.
  EXPECT_TRUE(si.read_element(der::kSequence, &whole));
  p.signer_digest_algorithm.assign(whole.begin(), whole.end());
  EXPECT_TRUE(si.read(der::context_constructed(0), &body));
  p.signed_attributes = elements(body);
  EXPECT_TRUE(si.read_element(der::kSequence, &whole));
  p.signature_algorithm.assign(whole.begin(), whole.end());
  EXPECT_TRUE(si.read(der::kOctetString, &body));
  p.signature.assign(body.begin(), body.end());
  p.has_unsigned = si.next_is(der::context_constructed(1));
  return p;
}

std::string attribute_oid(const Bytes& attribute) {
  Reader r(attribute), seq;
  std::string oid;
  EXPECT_TRUE(r.read(der::kSequence, &seq) && seq.read_oid_text(&oid));
  return oid;
}

// Dotted OIDs written out here, in the form attribute_oid() returns, so the expectations do not
// depend on the library's own constants.
constexpr char kContentType[] = "1.2.840.113549.1.9.3";
constexpr char kMessageDigest[] = "1.2.840.113549.1.9.4";
constexpr char kSigningCertV2[] = "1.2.840.113549.1.9.16.2.47";
constexpr char kRevocation[] = "1.2.840.113583.1.1.8";

TEST(SignedData, SignedAttributeOrderAndLengthsPerDigest) {
  const Credentials credentials = leaf_credentials();
  const Bytes data = {'h', 'e', 'l', 'l', 'o'};
  // DER sorts a SET OF by encoded bytes, and these attributes first differ in their length byte.
  // messageDigest takes 11 bytes of OID, 4 of headers and the digest: 47 for SHA-256, 63 for
  // SHA-384, 79 for SHA-512. The signing certificate attribute stays at 55, so the digest comes
  // before it at 47 and after it at 63 or 79.
  struct Case {
    std::string hash;
    bool pades;
    std::vector<std::string> order;
    std::vector<size_t> content_lengths;  // encoded length after the two header bytes
  } cases[] = {
      {"sha256", true, {kContentType, kMessageDigest, kSigningCertV2}, {24, 47, 55}},
      {"sha384", true, {kContentType, kSigningCertV2, kMessageDigest}, {24, 55, 63}},
      {"sha512", true, {kContentType, kSigningCertV2, kMessageDigest}, {24, 55, 79}},
      {"sha256", false, {kContentType, kMessageDigest}, {24, 47}},
      {"SHA384", false, {kContentType, kMessageDigest}, {24, 47}},  // not exactly "sha384"
  };
  for (const Case& c : cases) {
    const Parsed p = parse(build(credentials, data, c.pades, c.hash));
    // Must stop here on a mismatch, since the loop indexes the attributes by the expected count.
    ASSERT_EQ(p.signed_attributes.size(), c.order.size()) << c.hash;
    for (size_t i = 0; i < c.order.size(); ++i) {
      EXPECT_EQ(attribute_oid(p.signed_attributes[i]), c.order[i]) << c.hash << " #" << i;
      // Byte 1 is the whole length only in DER's short form, below 128, which holds for all rows.
      EXPECT_EQ(p.signed_attributes[i][1], c.content_lengths[i]) << c.hash << " #" << i;
    }
  }
}

TEST(SignedData, FixedFieldsAndDigestChoice) {
  const Credentials credentials = leaf_credentials();
  const Bytes data = {'x'};
  struct Case {
    std::string hash;
    crypto::DigestKind kind;
    // A SEQUENCE of 11 bytes that holds just the 9-byte OID, without parameters. The last byte
    // tells the digests apart. The empty name and "sha-384" fall back to SHA-256 instead of
    // failing.
    const char* algorithm_hex;
  } cases[] = {
      {"sha256", crypto::DigestKind::kSha256, "300b0609608648016503040201"},
      {"sha384", crypto::DigestKind::kSha384, "300b0609608648016503040202"},
      {"sha512", crypto::DigestKind::kSha512, "300b0609608648016503040203"},
      {"", crypto::DigestKind::kSha256, "300b0609608648016503040201"},
      {"sha-384", crypto::DigestKind::kSha256, "300b0609608648016503040201"},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(build(credentials, data, true, c.hash));
    EXPECT_EQ(p.version, 1u);
    EXPECT_EQ(p.signer_version, 1u);
    ASSERT_EQ(p.digest_algorithms.size(), 1u);
    EXPECT_EQ(test::to_hex(p.digest_algorithms[0]), c.algorithm_hex);
    EXPECT_EQ(test::to_hex(p.signer_digest_algorithm), c.algorithm_hex);
    // rsaEncryption with NULL parameters, whatever the digest.
    EXPECT_EQ(test::to_hex(p.signature_algorithm), "300d06092a864886f70d0101010500");
    EXPECT_FALSE(p.has_unsigned);

    const auto md = std::find_if(p.signed_attributes.begin(), p.signed_attributes.end(),
                                 [](const Bytes& a) { return attribute_oid(a) == kMessageDigest; });
    ASSERT_NE(md, p.signed_attributes.end());
    const Bytes expected = crypto::digest(c.kind, data);
    // The digest is the last thing in its Attribute, so comparing the tail of the encoding is
    // enough. It is taken over the data itself, not over the signed attributes.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), md->end() - expected.size()));
  }
}

TEST(SignedData, CertificatesAreSortedAndComplete) {
  const Credentials credentials = leaf_credentials();
  const Parsed p = parse(build(credentials, {}, false, "sha256"));
  std::vector<Bytes> expected = credentials.chain;
  expected.push_back(credentials.certificate);
  // Sorting the encodings as byte strings gives the DER order of a SET OF, so the signer's own
  // certificate has no fixed position and must not be looked up by index.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(p.certificates, expected);
}

TEST(SignedData, DeterministicAndOverEmptyData) {
  const Credentials credentials = leaf_credentials();
  const Bytes first = build(credentials, {}, true, "sha256");
  // Byte equality is possible because the RSA signature uses no random padding and the signed
  // attributes hold no signing time.
  EXPECT_EQ(first, build(credentials, {}, true, "sha256"));
  const Parsed p = parse(first);
  const Bytes empty_digest = crypto::digest(crypto::DigestKind::kSha256, ByteView());
  // Index 1 is messageDigest only for SHA-256, where it sorts before the signing certificate
  // attribute. Its last 32 bytes are the digest.
  EXPECT_EQ(Bytes(p.signed_attributes[1].end() - 32, p.signed_attributes[1].end()), empty_digest);
}

TEST(SignedData, RevocationAttributeSortsByEncoding) {
  const Credentials credentials = leaf_credentials();
  der::Builder big;
  // 200 bytes push the attribute past 127, so its length takes the long form and its second byte
  // is at least 0x81. That sorts after 24, 47 and 55, which puts this attribute last.
  big.add_sequence([](der::Builder& b) { b.add_octet_string(Bytes(200, 7)); });
  const Parsed p = parse(build(credentials, {}, true, "sha256", ByteView(big.bytes())));
  ASSERT_EQ(p.signed_attributes.size(), 4u);
  EXPECT_EQ(attribute_oid(p.signed_attributes[3]), kRevocation);

  SignedDataInput input;
  input.credentials = &credentials;
  // Two DER NULLs in a row. The revocation info must be exactly one DER value, so the bytes left
  // after the first one make the build fail.
  const Bytes two_values = {0x05, 0x00, 0x05, 0x00};
  input.revocation_info = ByteView(two_values);
  auto result = build_signed_data(input);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.message().rfind("ria der: ", 0), 0u) << result.message();
}

TEST(SignedData, Failures) {
  Credentials bad_chain = leaf_credentials();
  // Well-formed DER, a SEQUENCE holding the INTEGER 1, but no certificate. The failure therefore
  // comes from reading it as a certificate and not from broken encoding.
  bad_chain.chain.push_back({0x30, 0x03, 0x02, 0x01, 0x01});
  Credentials bad_cert = leaf_credentials();
  bad_cert.certificate = {0x30, 0x00};
  Credentials bad_key = leaf_credentials();
  bad_key.private_key = SecretBytes(Bytes{0x30, 0x00});
  auto weak = load_credentials(test::read_pki("weak512.p12"), "test-pass");
  ASSERT_TRUE(weak.ok()) << weak.message();

  struct Case {
    const Credentials* credentials;
    std::string hash;
    // The prefix names the step that failed, and with it the input to blame. The wording after it
    // is not checked.
    std::string prefix;
  } cases[] = {
      {&bad_chain, "sha256", "chaincert: "},
      {&bad_cert, "sha256", "cert: "},
      {&bad_key, "sha256", "key: "},
      {&weak.value(), "sha512", "addsigner: "},  // a 512-bit key cannot hold a SHA-512 DigestInfo
  };
  for (const Case& c : cases) {
    SignedDataInput input;
    input.credentials = c.credentials;
    input.hash_algo = c.hash;
    auto result = build_signed_data(input);
    ASSERT_FALSE(result.ok()) << c.prefix;
    EXPECT_EQ(result.message().rfind(c.prefix, 0), 0u) << result.message();
  }
  // The same key works with SHA-256. PKCS #1 v1.5 needs 11 bytes besides the DigestInfo, and a
  // 512-bit key offers 64: SHA-256 takes 51 + 11 = 62 and fits, while the 83 bytes of a SHA-512
  // DigestInfo do not.
  SignedDataInput fits;
  fits.credentials = &weak.value();
  fits.hash_algo = "sha256";
  EXPECT_TRUE(build_signed_data(fits).ok());
}

TEST(SignedData, SignatureVerifiesWithOpenssl) {
  // The signature is over the DER of the signed attributes with the SET tag.
  const Credentials credentials = leaf_credentials();
  const Bytes data = {'a', 'b', 'c'};
  for (const std::string hash : {"sha256", "sha384", "sha512"}) {
    const Bytes cms = build(credentials, data, true, hash);
    const std::string dir = test::make_temp_dir();
    test::write_file(dir + "/sig.der", cms);
    test::write_file(dir + "/data.bin", data);
    // The signature is detached, so -content supplies the data, and -binary keeps openssl from
    // converting line endings, which would change the digest. Only the root is given as trusted;
    // certificates in between have to come from the CMS. -purpose any leaves the certificate's
    // intended use out of the verdict.
    const auto result = test::run_command(
        "openssl cms -verify -binary -inform DER -in " + dir + "/sig.der -content " + dir +
        "/data.bin -CAfile " + test::pki_path("root.pem") + " -purpose any -out /dev/null");
    EXPECT_EQ(result.exit_code, 0) << hash << ": " << result.output;
    // The check above is an EXPECT, so the directory is removed even when verification fails.
    test::run_command("rm -rf " + dir);
  }
}

TEST(SignCms, LoadsCredentialsThenBuilds) {
  CmsRequest request;
  const Bytes pfx = test::read_pki("leaf-modern.p12");
  request.credentials = pfx;
  // The wrong password must stop at loading, and the loader's "pkcs12: " message must come
  // through. The same request then succeeds once only the password is changed.
  request.password = "wrong";
  auto failed = sign_cms(request);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.message().rfind("pkcs12: ", 0), 0u) << failed.message();

  request.password = "test-pass";
  auto from_pfx = sign_cms(request);
  ASSERT_TRUE(from_pfx.ok()) << from_pfx.message();
  // Shows the request's defaults: no data, no signing certificate attribute, and SHA-256. The
  // comparison needs deterministic builds.
  EXPECT_EQ(*from_pfx, build(leaf_credentials(), {}, false, "sha256"));
}

TEST(CmsCertificates, ReadsOwnThenTimestampTokenCertificates) {
  const Credentials credentials = leaf_credentials();
  // An ordinary signature stands in for the timestamp token, since a token is itself a CMS
  // SignedData. It goes into an unsigned attribute under the signature timestamp OID.
  const Bytes token = build(credentials, {}, false, "sha256");
  const Bytes outer_cms =
      build(credentials, {}, true, "sha256", std::nullopt,
            CmsAttribute{"1.2.840.113549.1.9.16.2.14", {token}});
  const Parsed p = parse(outer_cms);
  EXPECT_TRUE(p.has_unsigned);

  std::vector<Bytes> expected = p.certificates;
  const std::vector<Bytes> token_certs = parse(token).certificates;
  // Both signatures come from the same credentials, so each certificate is expected twice: the
  // outer ones first, then the token's, with duplicates kept.
  expected.insert(expected.end(), token_certs.begin(), token_certs.end());
  EXPECT_EQ(cms_certificates(outer_cms), expected);
  EXPECT_EQ(cms_certificates(token), token_certs);
}

TEST(CmsCertificates, NotACmsGivesNothing) {
  // No bytes at all, an empty SEQUENCE, an indefinite length, which DER does not allow, and a bare
  // certificate, which is valid DER of another type.
  const std::vector<Bytes> inputs = {{}, {0x30, 0x00}, {0x30, 0x80, 0x00, 0x00},
                                     test::read_pki("leaf.der")};
  for (const Bytes& input : inputs) EXPECT_TRUE(cms_certificates(input).empty());
  // A truncated CMS gives nothing rather than a partial read past its end.
  const Bytes cms = build(leaf_credentials(), {}, false, "sha256");
  // Just the tag byte, half, and all but the last byte. In the last two the outer length promises
  // more bytes than there are.
  for (size_t cut : {size_t{1}, cms.size() / 2, cms.size() - 1}) {
    EXPECT_TRUE(cms_certificates(ByteView(cms).first(cut)).empty()) << cut;
  }
}

TEST(SignerDisplayName, LastCommonNameOfAcceptedStringTypes) {
  struct Case {
    std::string file;
    std::string name;
  } cases[] = {
      {"leaf.der", "Ovlix Test Signer"},
      {"two-cn.pem", "Second"},
      {"bmp-cn.pem", ""},
  };
  for (const Case& c : cases) {
    Bytes der = test::read_pki(c.file);
    // signer_display_name() takes DER, so PEM files go through load_credentials(), which is given
    // the key as well. The key's file name swaps the four characters ".pem" for ".key".
    if (c.file.ends_with(".pem")) {
      auto loaded = load_credentials(
          [&] {
            Bytes pem = test::read_pki(c.file);
            const Bytes key = test::read_pki(c.file.substr(0, c.file.size() - 4) + ".key");
            pem.insert(pem.end(), key.begin(), key.end());
            return pem;
          }(),
          "");
      ASSERT_TRUE(loaded.ok()) << c.file << ": " << loaded.message();
      // Copied out because `loaded` ends with this block.
      der = loaded->certificate;
    }
    EXPECT_EQ(signer_display_name(der), c.name) << c.file;
  }
  // Input that is no certificate gives an empty name and not an error, the same answer as for a
  // certificate without a usable common name.
  EXPECT_EQ(signer_display_name(Bytes{0x30, 0x00}), "");
  EXPECT_EQ(signer_display_name({}), "");
}

}  // namespace
}  // namespace ovlix
