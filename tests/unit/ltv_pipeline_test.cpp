// One-shot signing with its network stages against the local PKI service:
// signature timestamps, the Document Security Store, archive timestamps,
// document timestamps and signer checks.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "cms/cms_reader.h"
#include "crypto/openssl_support.h"
#include "der/der.h"
#include "ltv/document_timestamp.h"
#include "ops/doc_timestamp.h"
#include "pdf_checks.h"
#include "pdf_fixture.h"
#include "pki_service.h"
#include "ops/sign.h"
#include "test_support.h"
#include "tsa/tsa_testing.h"

namespace ovlix::test {
namespace {

// gtest builds a new fixture, and with it a new service and new hit counters, for each test. The
// authorities are set through free functions and would outlive the fixture, so TearDown resets
// them before service_ is destroyed.
class LtvPipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both built-in authorities answer from the local service.
    tsa_testing::set_authorities(service_.url("/tsa"), service_.url("/tsa"));
  }
  void TearDown() override { tsa_testing::reset_authorities(); }

  // `members` is JSON text without the outer braces and must not be empty, since a comma precedes
  // it: "ltv":true becomes {"password":"test-pass","ltv":true}. A failed signing is reported as a
  // non-fatal failure and gives empty bytes, so the calling test runs on unless it checks for
  // that.
  Bytes sign(const Bytes& pdf, const std::string& members, const Bytes& credentials = read_pki("leaf-modern.p12")) {
    auto result = sign_pfx(pdf, credentials, "{\"password\":\"test-pass\"," + members + "}");
    EXPECT_TRUE(result.ok()) << members << ": " << result.message();
    return result.ok() ? result->joined() : Bytes{};
  }

  PkiService service_;
};

// The key of a VRI entry: a slash and the SHA-1 in upper-case hex, 41 characters in all. Callers
// pass the whole /Contents string with its zero fill, so the name differs from a digest of the
// token alone.
std::string sha1_name(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out = "/";
  for (uint8_t b : crypto::digest(crypto::DigestKind::kSha1, as_bytes(bytes))) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// openssl's verdict on a document timestamp: the token's signature, its
// chain to `root` and its imprint over the bytes of the byte range.
CommandResult verify_document_timestamp(const Bytes& pdf, QPDFObjectHandle stamp, const std::string& root,
                                        const std::string& untrusted) {
  // The array holds two pairs of offset and length. The first part is taken from the start of the
  // file, so only its length is read: [0 100 300 50] covers bytes 0 to 99 and 300 to 349, leaving
  // out the /Contents string between them.
  QPDFObjectHandle range = stamp.getKey("/ByteRange");
  const auto at = [&](int i) { return static_cast<std::ptrdiff_t>(range.getArrayItem(i).getIntValue()); };
  Bytes covered(pdf.begin(), pdf.begin() + at(1));
  covered.insert(covered.end(), pdf.begin() + at(2), pdf.begin() + at(2) + at(3));
  // The token without the placeholder's zero fill.
  const std::string contents = stamp.getKey("/Contents").getStringValue();
  // A DER element states its own length, so reading one element stops where the token ends and the
  // zeros behind it stay out.
  der::Reader reader(as_bytes(contents));
  ByteView token;
  // The reason goes into the output, which the callers search for "Verification: OK" and print
  // when it is not found.
  if (!reader.read_any(nullptr, nullptr, &token)) return {-1, "no DER value in /Contents"};
  const std::string dir = make_temp_dir();
  write_file(dir + "/covered.bin", covered);
  write_file(dir + "/token.der", token);
  // -token_in tells openssl that the input is the bare token, as a PDF stores it, and not the
  // whole response of an authority. The intermediate certificates come in through -untrusted, so
  // only `root` is an anchor.
  CommandResult verify = run_command("openssl ts -verify -data " + dir + "/covered.bin -in " + dir +
                                     "/token.der -token_in -CAfile " + root + " -untrusted " + untrusted);
  run_command("rm -rf " + dir);
  return verify;
}

// Gives the /Contents of the last field in form order whose value is a /Sig, zero fill included.
// Document timestamps have the type /DocTimeStamp and are passed over, so an archive timestamp
// after the signature does not hide it. Without a signature the result is empty.
Bytes signature_contents(const Bytes& pdf) {
  auto doc = open_pdf(pdf);
  std::string contents;
  for (QPDFObjectHandle field : form_fields(*doc)) {
    QPDFObjectHandle v = field.getKey("/V");
    if (v.isDictionary() && v.getKey("/Type").isNameAndEquals("/Sig")) contents = v.getKey("/Contents").getStringValue();
  }
  return Bytes(contents.begin(), contents.end());
}

TEST_F(LtvPipeline, SignatureTimestampCarriesTheAuthorityToken) {
  const Bytes out = sign(make_pdf({}), "\"timestamp\":true,\"tsa_fallback\":false,\"tsa_url\":\"" + service_.url("/tsa") + "\"");
  const PdfCheck check = check_pdf(out);
  EXPECT_TRUE(last_signature_valid_and_total(check)) << check.pdfsig_output;
  // The token's certificates follow the signature's own three.
  const std::string dir = make_temp_dir();
  // The certificates are compared byte for byte with those in the CMS, which are DER, so the PEM
  // file is converted first.
  run_command("openssl x509 -in " + pki_path("tsa.pem") + " -outform DER -out " + dir + "/tsa.der");
  const Bytes tsa = read_file(dir + "/tsa.der");
  run_command("rm -rf " + dir);
  const std::vector<Bytes> certificates = cms_certificates(signature_contents(out));
  // The signer, intermediate and root take the first three places. The size check must be fatal
  // because the search below starts at begin() + 3, which would lie outside a shorter vector.
  ASSERT_GT(certificates.size(), 3u);
  EXPECT_NE(std::find(certificates.begin() + 3, certificates.end(), tsa), certificates.end());
  // One signature costs the authority one request; a trial request, for instance to learn the size
  // of the token, would show up here.
  EXPECT_EQ(service_.hits("/tsa").count, 1);
}

TEST_F(LtvPipeline, LongTermLevelsAddStoresAndAnArchiveTimestamp) {
  const Bytes ltv = sign(make_pdf({}), "\"ltv\":true");
  auto doc = open_pdf(ltv);
  QPDFObjectHandle store = doc->getRoot().getKey("/DSS");
  ASSERT_TRUE(store.isDictionary());
  // The signer, its chain: once each, in byte order.
  ASSERT_EQ(store.getKey("/Certs").getArrayNItems(), 3);
  // Raw stream data is what the file stores, with no filter undone, so these strings are the
  // stored bytes themselves. std::string orders its characters as unsigned values, which makes
  // this a true byte order: 0x80 sorts after 0x7F.
  std::vector<std::string> certs;
  for (QPDFObjectHandle c : store.getKey("/Certs").getArrayAsVector()) {
    auto data = c.getRawStreamData();
    certs.emplace_back(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  }
  EXPECT_TRUE(std::is_sorted(certs.begin(), certs.end()));
  const PdfCheck ltv_check = check_pdf(ltv);
  EXPECT_EQ(ltv_check.qpdf_exit, 0) << ltv_check.qpdf_output;
  ASSERT_EQ(ltv_check.signatures.size(), 1u);
  EXPECT_EQ(ltv_check.signatures[0].validation, "Signature is Valid.");

  const Bytes lta = sign(make_pdf({}), "\"lta\":true");
  auto lta_doc = open_pdf(lta);
  auto fields = form_fields(*lta_doc);
  // The signature is made first and the archive timestamp covers it, so the timestamp's field
  // comes second.
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[1].getKey("/T").getUTF8Value(), "ArchiveTimestamp");
  QPDFObjectHandle stamp = fields[1].getKey("/V");
  EXPECT_EQ(stamp.getKey("/Type").getName(), "/DocTimeStamp");
  EXPECT_EQ(stamp.getKey("/SubFilter").getName(), "/ETSI.RFC3161");
  // 132 is 128 + 4, the annotation flags Locked and Print.
  EXPECT_EQ(fields[1].getKey("/F").getIntValue(), 132);
  // The same placeholder size as the signature, which counts the 9000
  // bytes of a timestamp.
  EXPECT_EQ(stamp.getKey("/Contents").getStringValue().size(),
            fields[0].getKey("/V").getKey("/Contents").getStringValue().size());
  ASSERT_TRUE(lta_doc->getRoot().getKey("/DSS").isDictionary());
  EXPECT_TRUE(lta_doc->getRoot().getKey("/DSS").getKey("/Certs").getArrayNItems() > 0);
  const CommandResult stamp_verify =
      verify_document_timestamp(lta, stamp, pki_path("root.pem"), pki_path("tsa-chain.pem"));
  EXPECT_NE(stamp_verify.output.find("Verification: OK"), std::string::npos) << stamp_verify.output;
  const PdfCheck lta_check = check_pdf(lta);
  EXPECT_EQ(lta_check.qpdf_exit, 0) << lta_check.qpdf_output;
  EXPECT_EQ(lta_check.signatures[0].validation, "Signature is Valid.") << lta_check.pdfsig_output;
}

TEST_F(LtvPipeline, DocumentTimestampVerifiesWithOpenssl) {
  // A document without pages is the edge case here: the timestamp's field has no page to refer to,
  // so /P has to be left out.
  auto result = add_doctimestamp_with_options(make_pdf({.pages = 0}), "{\"tsa_fallback\":false,\"tsa_url\":\"" + service_.url("/tsa") + "\"}");
  ASSERT_TRUE(result.ok()) << result.message();
  auto doc = open_pdf(*result);
  QPDFObjectHandle field = form_fields(*doc).back();
  EXPECT_EQ(field.getKey("/T").getUTF8Value(), "ArchiveTimestamp");
  EXPECT_FALSE(field.hasKey("/P"));  // no pages
  QPDFObjectHandle stamp = field.getKey("/V");
  EXPECT_EQ(stamp.getKey("/Contents").getStringValue().size(), 16384u);

  // The store holds the authority's chain, keyed to the timestamp itself
  // (there is no approval signature).
  QPDFObjectHandle store = doc->getRoot().getKey("/DSS");
  ASSERT_TRUE(store.isDictionary());
  std::set<std::string> certs;
  for (QPDFObjectHandle c : store.getKey("/Certs").getArrayAsVector()) {
    auto data = c.getRawStreamData();
    certs.emplace(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  }
  // The lambda keeps the bytes in one vector, so that both iterators belong to the same object;
  // two separate reads would pair iterators of different vectors.
  const std::string inter = [] { const Bytes b = read_pki("inter.der"); return std::string(b.begin(), b.end()); }();
  EXPECT_TRUE(certs.contains(inter));
  QPDFObjectHandle vri = store.getKey("/VRI");
  ASSERT_TRUE(vri.isDictionary());
  EXPECT_EQ(vri.getKeys(), std::set<std::string>{sha1_name(stamp.getKey("/Contents").getStringValue())});
  // `certs` is a set, so its size counts distinct certificates. The single VRI entry must
  // reference as many, because everything in this store was gathered for the one timestamp.
  EXPECT_EQ(vri.getKey(*vri.getKeys().begin()).getKey("/Cert").getArrayNItems(),
            static_cast<int>(certs.size()));

  // The token covers the byte range: openssl checks its imprint.
  const CommandResult verify =
      verify_document_timestamp(*result, stamp, pki_path("root.pem"), pki_path("tsa-chain.pem"));
  EXPECT_NE(verify.output.find("Verification: OK"), std::string::npos) << verify.output;
  const PyhankoCheck pyhanko = pyhanko_check(*result, {.trust_pem_path = pki_path("root.pem")});
  // Placed after the openssl checks, so those have counted even where pyHanko is not available.
  if (pyhanko.skipped) GTEST_SKIP() << pyhanko.output;
  EXPECT_TRUE(pyhanko.passed()) << pyhanko.output;
}

// "lta" implies the signature timestamp that B-LTA needs. Its authority is
// tsa_url, or doc_tsa_url (with its credentials) when only that is given.
TEST_F(LtvPipeline, ArchiveLevelAlsoTimestampsTheSignature) {
  const std::string credentials = nlohmann::json::array({kServiceUser, kServicePassword}).dump();
  const std::string plain = service_.url("/tsa"), with_auth = service_.url("/tsa/auth");
  struct Case {
    std::string members;
    int plain_requests;
    int auth_requests;
  };
  // Every case needs two tokens, one for the signature and one for the archive timestamp, so the
  // two counts add up to 2. With no address given both come from the built-in authorities, which
  // SetUp points at /tsa; with doc_tsa_url alone both go there; with both addresses each serves
  // its own.
  const Case cases[] = {
      {"\"lta\":true", 2, 0},
      {"\"lta\":true,\"doc_tsa_url\":\"" + with_auth + "\",\"doc_tsa_auth\":" + credentials, 0, 2},
      {"\"lta\":true,\"tsa_fallback\":false,\"tsa_url\":\"" + plain + "\",\"doc_tsa_url\":\"" + with_auth +
           "\",\"doc_tsa_auth\":" + credentials,
       1, 1},
  };
  const std::string dir = make_temp_dir();
  run_command("openssl x509 -in " + pki_path("tsa.pem") + " -outform DER -out " + dir + "/tsa.der");
  const Bytes tsa = read_file(dir + "/tsa.der");
  run_command("rm -rf " + dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    // The cases share one service whose counters keep growing, so each case is judged by the
    // difference. After the first case /tsa stands at 2, and the second must add nothing to it.
    const int plain_before = service_.hits("/tsa").count;
    const PkiService::Hits auth_before = service_.hits("/tsa/auth");
    const Bytes out = sign(make_pdf({}), c.members);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(service_.hits("/tsa").count - plain_before, c.plain_requests);
    const PkiService::Hits auth_after = service_.hits("/tsa/auth");
    EXPECT_EQ(auth_after.count - auth_before.count, c.auth_requests);
    // Looks only at the headers that this case added, from the old size onwards. The credentials
    // must come with the signature's request as well as with the archive timestamp's, so in the
    // second case both are checked.
    for (size_t i = auth_before.authorization.size(); i < auth_after.authorization.size(); ++i) {
      EXPECT_EQ(auth_after.authorization[i].rfind("Basic ", 0), 0u) << auth_after.authorization[i];
    }
    // The signature carries the authority's token.
    const std::vector<Bytes> certificates = cms_certificates(signature_contents(out));
    ASSERT_GT(certificates.size(), 3u);
    EXPECT_NE(std::find(certificates.begin() + 3, certificates.end(), tsa), certificates.end());

    const PyhankoCheck pyhanko =
        pyhanko_check(out, {.trust_pem_path = pki_path("root.pem"), .expect_level = "B-LTA"});
    if (pyhanko.skipped) continue;
    EXPECT_TRUE(pyhanko.passed()) << pyhanko.output;
    EXPECT_NE(pyhanko.output.find("sig-ts=trusted"), std::string::npos) << pyhanko.output;
  }
}

TEST(ArchiveFieldName, FirstFreeNameStartsNumberingAtTwo) {
  using Names = std::set<std::string>;
  // The plain name counts as the first, which is why numbering starts at 2. The lowest free number
  // wins: with the plain name and _3 taken, the gap at _2 is filled. A number therefore does not
  // tell the order in which timestamps were made.
  const std::pair<Names, std::string> cases[] = {
      {{}, "ArchiveTimestamp"},
      {{"Signature1", "ArchiveTimestamp_2"}, "ArchiveTimestamp"},
      {{"ArchiveTimestamp"}, "ArchiveTimestamp_2"},
      {{"ArchiveTimestamp", "ArchiveTimestamp_2"}, "ArchiveTimestamp_3"},
      {{"ArchiveTimestamp", "ArchiveTimestamp_3"}, "ArchiveTimestamp_2"},
  };
  for (const auto& [taken, expected] : cases) EXPECT_EQ(archive_field_name(taken), expected);
}

TEST_F(LtvPipeline, NoChangesCertificationStillTakesStoresAndTimestamps) {
  // A store and a document timestamp after the certification are what
  // permission 1 allows; validators accept them.
  const Bytes certified = sign(make_pdf({}), "\"certify\":1,\"lta\":true");
  ASSERT_FALSE(certified.empty());
  const PyhankoCheck check = pyhanko_check(certified, {.trust_pem_path = pki_path("root.pem")});
  if (check.skipped) GTEST_SKIP() << check.output;
  EXPECT_TRUE(check.passed()) << check.output;
  EXPECT_NE(check.output.find("docmdp=NO_CHANGES"), std::string::npos) << check.output;
  // The certified file already carries an archive timestamp from "lta", so this adds a second one
  // under the same certification.
  auto stamped = add_doctimestamp_with_options(certified, "{\"tsa_fallback\":false,\"tsa_url\":\"" + service_.url("/tsa") + "\"}");
  EXPECT_TRUE(stamped.ok()) << stamped.message();
  // Another signature is not.
  auto again = sign_pfx(certified, read_pki("leaf-modern.p12"), "{\"password\":\"test-pass\"}");
  EXPECT_EQ(again.message(), "the document is certified with no changes allowed (DocMDP permission 1)");
}

TEST_F(LtvPipeline, SignerChecks) {
  // An expired signer certificate fails the expiry check before anything
  // is prepared.
  Bytes expired = read_pki("leaf.key");
  // The credentials are one PEM text: the private key, then the signer's certificate, then its
  // issuers. Only the signer's certificate is the expired one, so the error can be traced to it.
  for (const char* file : {"leaf-expired.pem", "inter.pem", "root.pem"}) {
    const Bytes pem = read_pki(file);
    expired.insert(expired.end(), pem.begin(), pem.end());
  }
  auto failed = sign_pfx(make_pdf({}), expired, "{\"verify_expiry\":true}");
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.message().find("EXPIRED"), std::string::npos) << failed.message();

  // A trusted root thumbprint that does not match the chain fails; the
  // real root's passes.
  auto untrusted = sign_pfx(make_pdf({}), read_pki("leaf-modern.p12"),
                            "{\"password\":\"test-pass\",\"trusted_roots\":[\"00112233445566778899aabbccddeeff00112233\"]}");
  EXPECT_FALSE(untrusted.ok());
  // openssl prints "sha1 Fingerprint=AA:BB:...", of which cut keeps the part after the equals
  // sign. The line end has to go because a raw newline is not allowed inside a JSON string. The
  // colons and capitals stay, so the option must accept a thumbprint in that form.
  const std::string root_thumbprint = run_command("openssl x509 -in " + pki_path("root.pem") +
                                                  " -noout -fingerprint -sha1 | cut -d= -f2 | tr -d '\\n'")
                                          .output;
  auto trusted = sign_pfx(make_pdf({}), read_pki("leaf-modern.p12"),
                          "{\"password\":\"test-pass\",\"verify_expiry\":true,\"trusted_roots\":[\"" +
                              root_thumbprint + "\"]}");
  EXPECT_TRUE(trusted.ok()) << trusted.message();
}

// A PKI of its own whose signer names this service for OCSP and CRLs, so
// that the stores carry real revocation data that pyHanko then requires.
class ArchiveRenewal : public ::testing::Test {
 protected:
  // The service already exists when SetUp runs, so its address is known and can be written into
  // the new certificates. If the script fails, the ASSERT ends SetUp and gtest skips the test
  // body, but TearDown still runs and removes the directory.
  void SetUp() override {
    pki_ = make_temp_dir();
    run_command("cp " + pki_dir() + "/*.key " + pki_ + "/");  // spares the key generation
    const auto made = run_command("bash " + std::string(OVLIX_SOURCE_DIR) + "/tests/pki/make_test_pki.sh " +
                                  pki_ + " " + service_.base_url());
    ASSERT_EQ(made.exit_code, 0) << made.output;
    // The CRLs and the issuer's certificate are plain files to be fetched by address, so the
    // service gets copies of those just made; the ones of the shared PKI come from another run of
    // the script.
    for (const char* file : {"crl-fresh.der", "crl-fresh.pem", "inter.der"}) {
      service_.put_static(file, read_file(pki_ + "/" + file));
    }
    service_.use_pki(pki_);
    tsa_testing::set_authorities(service_.url("/tsa"), service_.url("/tsa"));
  }
  void TearDown() override {
    tsa_testing::reset_authorities();
    run_command("rm -rf " + pki_);
  }

  // Key, signer and issuers as one PEM text, in the order in which the other bundles of this file
  // are built. The signer is leaf-urls.pem, the certificate that carries the service's addresses;
  // with another leaf there might be no revocation data to collect.
  Bytes credentials() const {
    Bytes pem;
    for (const char* file : {"leaf.key", "leaf-urls.pem", "inter.pem", "root.pem"}) {
      const Bytes part = read_file(pki_ + "/" + file);
      pem.insert(pem.end(), part.begin(), part.end());
    }
    return pem;
  }

  PkiService service_;
  std::string pki_;
};

// What a store held: VRI entries and the references of its arrays.
struct StoreSnapshot {
  // Objects are recorded by number and generation, not by content. An incremental update keeps the
  // numbers of existing objects, so an equal reference in a later revision means that the entry
  // was kept and not written anew.
  std::map<std::string, QPDFObjGen> vri;
  std::map<std::string, std::vector<QPDFObjGen>> arrays;
};

StoreSnapshot snapshot(QPDFObjectHandle store) {
  StoreSnapshot out;
  QPDFObjectHandle vri = store.getKey("/VRI");
  if (vri.isDictionary()) {
    for (const std::string& key : vri.getKeys()) out.vri[key] = vri.getKey(key).getObjGen();
  }
  // An array that is absent leaves no key in the map. The test relies on this: contains() reports
  // a lost array, and at() throws for one that should exist.
  for (const char* key : {"/Certs", "/CRLs", "/OCSPs"}) {
    QPDFObjectHandle array = store.getKey(key);
    if (!array.isArray()) continue;
    for (QPDFObjectHandle item : array.getArrayAsVector()) out.arrays[key].push_back(item.getObjGen());
  }
  return out;
}

// A B-LTA signature, then two more archive timestamps: after each step
// every signature and timestamp stays valid at its level.
TEST_F(ArchiveRenewal, RenewedArchiveTimestampsKeepEverythingValid) {
  auto signed_result = sign_pfx(make_pdf({}), credentials(), "{\"lta\":true,\"timestamp\":true}");
  ASSERT_TRUE(signed_result.ok()) << signed_result.message();
  Bytes pdf = signed_result->joined();
  const std::vector<std::string> archive_names = {"ArchiveTimestamp", "ArchiveTimestamp_2", "ArchiveTimestamp_3"};
  const std::string root = pki_ + "/root.pem";
  StoreSnapshot earlier;
  bool pyhanko_skipped = false;
  // Round 0 checks the B-LTA file as it was signed; rounds 1 and 2 each add one timestamp first
  // and then repeat all the checks on the longer file.
  for (size_t round = 0; round < archive_names.size(); ++round) {
    SCOPED_TRACE("archive timestamps: " + std::to_string(round + 1));
    if (round > 0) {
      auto renewed = add_doctimestamp_with_options(pdf, "{\"tsa_fallback\":false,\"tsa_url\":\"" + service_.url("/tsa") + "\"}");
      ASSERT_TRUE(renewed.ok()) << renewed.message();
      pdf = std::move(renewed).value();
    }
    auto doc = open_pdf(pdf);
    auto fields = form_fields(*doc);
    // The signature, the first archive timestamp and one more for each renewal: two fields in
    // round 0, four in round 2.
    ASSERT_EQ(fields.size(), round + 2);
    for (size_t i = 0; i <= round; ++i) EXPECT_EQ(fields[i + 1].getKey("/T").getUTF8Value(), archive_names[i]);

    // The store only grew: every earlier VRI entry and stream is still
    // there, and a new entry names the newest timestamp.
    QPDFObjectHandle store = doc->getRoot().getKey("/DSS");
    ASSERT_TRUE(store.isDictionary());
    const StoreSnapshot now = snapshot(store);
    // In round 0 `earlier` is still empty, so this loop and the next have nothing to compare.
    for (const auto& [key, entry] : earlier.vri) {
      ASSERT_TRUE(now.vri.contains(key)) << key;
      EXPECT_EQ(now.vri.at(key), entry) << key;
    }
    for (const auto& [key, refs] : earlier.arrays) {
      ASSERT_TRUE(now.arrays.contains(key)) << key;
      const std::vector<QPDFObjGen>& grown = now.arrays.at(key);
      // Must stay fatal and come before std::equal, which takes no end for the second range and
      // would read past a shorter array. The comparison wants the old references as a prefix, in
      // the same order, with new ones only appended.
      ASSERT_GE(grown.size(), refs.size()) << key;
      EXPECT_TRUE(std::equal(refs.begin(), refs.end(), grown.begin())) << key;
    }
    EXPECT_EQ(now.vri.size(), round + 2);  // the signature and each timestamp
    QPDFObjectHandle newest = fields.back().getKey("/V");
    EXPECT_TRUE(now.vri.contains(sha1_name(newest.getKey("/Contents").getStringValue())));
    EXPECT_FALSE(now.arrays.at("/OCSPs").empty());
    EXPECT_FALSE(now.arrays.at("/CRLs").empty());
    // The set drops equal contents, so it is as large as the array only if no two streams hold the
    // same certificate. Comparing references would miss a copy stored under another object number.
    std::set<std::string> cert_bytes;
    for (QPDFObjectHandle cert : store.getKey("/Certs").getArrayAsVector()) {
      auto data = cert.getRawStreamData();
      cert_bytes.emplace(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    }
    EXPECT_EQ(cert_bytes.size(), now.arrays.at("/Certs").size());  // no certificate twice
    // Has to come before the pyHanko step, whose `continue` would otherwise leave the next round
    // comparing with an outdated store.
    earlier = now;

    const CommandResult stamp_verify = verify_document_timestamp(pdf, newest, root, pki_ + "/tsa-chain.pem");
    EXPECT_NE(stamp_verify.output.find("Verification: OK"), std::string::npos) << stamp_verify.output;
    const PdfCheck check = check_pdf(pdf);
    EXPECT_EQ(check.qpdf_exit, 0) << check.qpdf_output;
    ASSERT_FALSE(check.signatures.empty());
    EXPECT_EQ(check.signatures[0].validation, "Signature is Valid.") << check.pdfsig_output;

    const PyhankoCheck pyhanko = pyhanko_check(pdf, {.trust_pem_path = root, .expect_level = "B-LTA"});
    pyhanko_skipped = pyhanko.skipped;
    if (pyhanko.skipped) continue;
    EXPECT_TRUE(pyhanko.passed()) << pyhanko.output;
    size_t passed_lines = 0;
    // Stepping `at` on by one moves the search past the match just counted; without it find()
    // would return the same position forever. The count matters because a single passing line
    // would not show that the older timestamps are still valid.
    for (size_t at = 0; (at = pyhanko.output.find("pyhanko-level: PASS", at)) != std::string::npos; ++at) {
      ++passed_lines;
    }
    EXPECT_EQ(passed_lines, fields.size()) << pyhanko.output;  // the signature and every timestamp
    EXPECT_NE(pyhanko.output.find("level=B-LTA"), std::string::npos) << pyhanko.output;
  }
  // Reported only after the loop, so that the checks of the other tools have run for every round.
  if (pyhanko_skipped) GTEST_SKIP() << "pyHanko's validator is not there";
}

// Nothing listens on the port of the shared PKI's service locations, nor on
// the authorities set here: every request is refused at once.
class UnreachableNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    // The two addresses differ in their path, so an error message shows which authority it speaks
    // of.
    tsa_testing::set_authorities(closed_ + "/tsa", closed_ + "/fallback");
  }
  void TearDown() override { tsa_testing::reset_authorities(); }

  const std::string closed_ = "http://127.0.0.1:0";  // port 0: nothing can listen there
};

// The signer's certificate names service locations that refuse the connection, so neither OCSP
// responses nor CRLs can be fetched. Missing revocation data must not fail an "ltv" signing: the
// signature stays valid and the store still gets the signer, intermediate and root.
TEST_F(UnreachableNetwork, LongTermSigningStillSigns) {
  Bytes pem = read_pki("leaf.key");
  for (const char* file : {"leaf-urls.pem", "inter.pem", "root.pem"}) {
    const Bytes part = read_pki(file);
    pem.insert(pem.end(), part.begin(), part.end());
  }
  auto result = sign_pfx(make_pdf({}), pem, "{\"ltv\":true}");
  ASSERT_TRUE(result.ok()) << result.message();
  const Bytes signed_pdf = result->joined();
  const PdfCheck check = check_pdf(signed_pdf);
  EXPECT_EQ(check.qpdf_exit, 0) << check.qpdf_output;
  ASSERT_EQ(check.signatures.size(), 1u);
  EXPECT_EQ(check.signatures[0].validation, "Signature is Valid.");
  // The store holds the certificates but no revocation data.
  auto doc = open_pdf(signed_pdf);
  QPDFObjectHandle store = doc->getRoot().getKey("/DSS");
  ASSERT_TRUE(store.isDictionary());
  EXPECT_EQ(store.getKey("/Certs").getArrayNItems(), 3);
}

TEST_F(UnreachableNetwork, DocumentTimestampJoinsBothFailures) {
  // Empty options name no authority and leave the fallback on, so both built-in addresses are
  // tried in turn.
  auto stamped = add_doctimestamp_with_options(make_pdf({}), "{}");
  ASSERT_FALSE(stamped.ok());
  // Each failure carries curl's own words.
  const std::string& message = stamped.message();
  // 7 is curl's code for a failed connection. The match stops after it because the text that
  // follows is curl's own and may change with its version.
  EXPECT_TRUE(message.starts_with("curl POST failed for " + closed_ + "/tsa (curl: (7) ")) << message;
  EXPECT_NE(message.find("); fallback: curl POST failed for " + closed_ + "/fallback (curl: (7) "),
            std::string::npos)
      << message;
}

}  // namespace
}  // namespace ovlix::test
