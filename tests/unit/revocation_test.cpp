// Revocation data: OCSP requests and responses, CRLs, the service locations
// in certificates, gathering for embedding and the revocation-information
// structure, and the CRL and OCSP checks. Requests go to a table-driven
// network; OCSP answers come from `openssl ocsp` over the test PKI or are
// signed here by its responder, and are read the way OpenSSL reads them.
#include <gtest/gtest.h>

#include <openssl/ocsp.h>
#include <openssl/pem.h>

#include "crypto/openssl_handles.h"
#include "crypto/openssl_support.h"

#include "der/der.h"
#include "revocation/certificates.h"
#include "revocation/checked_answers.h"
#include "revocation/signer_check.h"
#include "revocation/collect.h"
#include "revocation/crl.h"
#include "revocation/ocsp.h"
#include "revocation/service_locations.h"
#include "revocation_support.h"
#include "test_support.h"

namespace ovlix {
namespace {

using test::concat;
using test::read_pki;
using test::ServedNetwork;
using test::tlv;

using test::pki;

// Feeds the revocation functions real, damaged and crafted input, mostly as tables of cases, and
// compares verdicts, messages, bytes or the exact requests sent. The first helpers unwrap a
// result, recording a failure and giving empty bytes on error. OCSP answers arise in two ways:
// openssl_ocsp_response runs the command on a request, and responder_answer signs chosen single
// responses in process. expect_verdicts runs a table through either the OCSP or the CRL check,
// while later tests hand over a ServedNetwork's access() and then look at what it has seen. The
// PKI files behind pki() are loaded once and shared read-only.
Bytes request_for(ByteView certificate, ByteView issuer) {
  auto request = ocsp_request(certificate, issuer);
  EXPECT_TRUE(request.ok()) << request.message();
  return request.ok() ? std::move(request).value() : Bytes{};
}

Bytes cert_id_for(ByteView certificate, ByteView issuer) {
  auto id = ocsp_cert_id(certificate, issuer);
  EXPECT_TRUE(id.ok()) << id.message();
  return id.ok() ? std::move(id).value() : Bytes{};
}

// An OCSPResponse with the status unauthorized (6) and no response bytes.
const Bytes kUnauthorized = {0x30, 0x03, 0x0A, 0x01, 0x06};

// A structurally complete, unsigned CRL whose revoked entries carry the
// given serial-number content octets.
Bytes crl_listing_serials(const std::vector<Bytes>& serials) {
  // The parts come in the order a CertificateList needs: the signed part, the algorithm, the
  // signature. It decodes as a CRL, which ParseCrl checks, yet its empty issuer Name and empty
  // signature keep it from counting as any issuer's CRL, which CrlAnswers and CrlCheck check.
  der::Builder b;
  b.add_sequence([&](der::Builder& list) {
    list.add_sequence([&](der::Builder& tbs) {
      tbs.add_uint64(1);
      tbs.add_sequence([](der::Builder& alg) { alg.add_oid("1.2.840.113549.1.1.11"); });
      tbs.add_sequence([](der::Builder&) {});
      tbs.add_primitive(der::kUtcTime, as_bytes("260101000000Z"));
      tbs.add_primitive(der::kGeneralizedTime, as_bytes("20260201000000Z"));
      // An empty list of revoked entries is left out altogether, as the CRL format requires,
      // rather than written as an empty SEQUENCE.
      if (!serials.empty()) {
        tbs.add_sequence([&](der::Builder& entries) {
          for (const Bytes& serial : serials) {
            entries.add_sequence([&](der::Builder& entry) {
              // The octets go in without re-encoding, so a caller passes contents only: {0x05} is
              // written as 02 01 05.
              entry.add_primitive(der::kInteger, serial);
              entry.add_primitive(der::kUtcTime, as_bytes("260101000000Z"));
            });
          }
        });
      }
    });
    list.add_sequence([](der::Builder& alg) { alg.add_oid("1.2.840.113549.1.1.11"); });
    // The single octet counts the unused bits, so this is a signature of no bits at all.
    list.add_primitive(der::kBitString, Bytes{0x00});
  });
  return b.take();
}

// ---------------------------------------------------------------- OCSP requests

TEST(OcspRequest, EqualsOpensslRequestWithoutNonce) {
  const std::pair<std::string, std::string> cases[] = {
      {"leaf", "inter"}, {"leaf-revoked", "inter"}, {"leaf-urls", "inter"}, {"inter", "root"}};
  const std::string dir = test::make_temp_dir();
  for (const auto& [cert, issuer] : cases) {
    SCOPED_TRACE(cert);
    // A nonce is random and would make the bytes differ from run to run; ocsp_request sends none,
    // so -no_nonce makes the two comparable.
    const auto run = test::run_command("openssl ocsp -no_nonce -issuer " + test::pki_path(issuer + ".pem") +
                                       " -cert " + test::pki_path(cert + ".pem") + " -reqout " + dir +
                                       "/req.der");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(test::to_hex(request_for(read_pki(cert + ".der"), read_pki(issuer + ".der"))),
              test::to_hex(test::read_file(dir + "/req.der")));
  }
  test::run_command("rm -rf " + dir);
}

TEST(OcspRequest, HoldsOnlyOneRequestWithItsCertId) {
  const Bytes cert_id = cert_id_for(pki().leaf, pki().inter);
  const Bytes request = request_for(pki().leaf, pki().inter);
  // OCSPRequest, TBSRequest, requestList and Request each hold exactly one
  // element; the innermost is the CertID.
  ByteView level = request;
  // Each round strips one SEQUENCE header and requires it to have filled its level, so a second
  // request, a signature, a requestor name or a nonce extension would all fail here. After four
  // rounds the view holds the CertID with its own header still on, which is why it equals cert_id
  // as a whole.
  for (int depth = 0; depth < 4; ++depth) {
    der::Reader r(level);
    ByteView contents;
    ASSERT_TRUE(r.read(der::kSequence, &contents)) << depth;
    ASSERT_TRUE(r.empty()) << depth;
    level = contents;
  }
  EXPECT_EQ(test::to_hex(level), test::to_hex(cert_id));

  // The same CertID field by field: algorithm, hash of the issuer's name, hash of its key, serial
  // number. The order of the reads is the order of the fields, and empty() at the end rules out
  // extras.
  der::Reader id_reader(cert_id), id, algorithm;
  ByteView name_hash, key_hash, serial;
  std::string oid;
  ASSERT_TRUE(id_reader.read(der::kSequence, &id));
  ASSERT_TRUE(id.read(der::kSequence, &algorithm));
  ASSERT_TRUE(algorithm.read_oid_text(&oid));
  // This is the OID of SHA-1, hence the two hashes of 20 octets below.
  EXPECT_EQ(oid, "1.3.14.3.2.26");
  EXPECT_TRUE(algorithm.skip(der::kNull));
  EXPECT_TRUE(algorithm.empty());
  ASSERT_TRUE(id.read(der::kOctetString, &name_hash));
  ASSERT_TRUE(id.read(der::kOctetString, &key_hash));
  ASSERT_TRUE(id.read(der::kInteger, &serial));
  EXPECT_TRUE(id.empty());
  EXPECT_EQ(name_hash.size(), 20u);
  EXPECT_EQ(key_hash.size(), 20u);
  // The serial is compared by its content octets, so a leading zero octet in the certificate must
  // survive into the request.
  EXPECT_EQ(test::to_hex(serial), test::to_hex(test::serial_contents(pki().leaf)));
}

TEST(OcspRequest, UnparsableCertificatesGiveTheDecoderDescription) {
  // A whole certificate followed by one extra octet: everything before that octet is valid, and
  // ocsp_request still refuses the input.
  Bytes trailing = pki().leaf;
  trailing.push_back(0);
  const Bytes garbage = {0x30, 0x03, 0x02, 0x01, 0x01};
  struct Case {
    const char* name;
    Bytes certificate, issuer;
  };
  const Case cases[] = {
      {"signer garbage", garbage, pki().inter},
      {"issuer garbage", pki().leaf, garbage},
      {"signer empty", {}, pki().inter},
      {"signer with a trailing byte", trailing, pki().inter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = ocsp_request(c.certificate, c.issuer);
    ASSERT_FALSE(request.ok());
    EXPECT_FALSE(request.message().empty());
  }
  EXPECT_EQ(ocsp_request(trailing, pki().inter).message(), "trailing data after the certificate");
}

// ---------------------------------------------------------------- OCSP answers

// A PEM file of the test PKI, parsed.
crypto::X509Ptr pki_certificate(const std::string& name) {
  // The memory BIO reads from pem without copying it, so pem has to be declared first and outlive
  // it. A file that does not parse gives a null pointer, not a test failure.
  const Bytes pem = read_pki(name);
  crypto::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return crypto::X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

crypto::EvpPkeyPtr pki_key(const std::string& name) {
  const Bytes pem = read_pki(name);
  crypto::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return crypto::EvpPkeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

// One single response of a hand-made answer: its certificate (issued by
// the intermediate), its status, and the value of a private extension
// when `extension` is not empty.
struct SingleAnswer {
  Bytes certificate;
  int status;  // V_OCSP_CERTSTATUS_*
  Bytes extension;
};

// A successful OCSP response signed by the test responder (ocsp.pem, which
// the intermediate certified for OCSP signing), current for a day, with
// the given single responses in order. Lets a test place bytes where no
// command-line responder would.
Bytes responder_answer(const std::vector<SingleAnswer>& singles) {
  // The issuer goes into each CertID, while the separate responder certificate signs, which is
  // what delegation means in OCSP.
  const crypto::X509Ptr issuer = crypto::parse_x509(pki().inter);
  const crypto::X509Ptr signer = pki_certificate("ocsp.pem");
  const crypto::EvpPkeyPtr key = pki_key("ocsp.key");
  crypto::OcspBasicPtr basic(OCSP_BASICRESP_new());
  // Both times are fixed once for the whole answer and belong to this function; OpenSSL copies
  // them into each single response, so they are freed after the loop.
  ASN1_TIME* now = X509_gmtime_adj(nullptr, 0);
  ASN1_TIME* next = X509_gmtime_adj(nullptr, 86400);
  for (const SingleAnswer& single : singles) {
    const crypto::X509Ptr subject = crypto::parse_x509(single.certificate);
    OCSP_CERTID* id = OCSP_cert_to_id(EVP_sha1(), subject.get(), issuer.get());
    // OpenSSL refuses a revoked status without a revocation time, so the time is passed then, and
    // null otherwise.
    const bool revoked = single.status == V_OCSP_CERTSTATUS_REVOKED;
    OCSP_SINGLERESP* one = OCSP_basic_add1_status(basic.get(), id, single.status,
                                                  revoked ? OCSP_REVOKED_STATUS_KEYCOMPROMISE : 0,
                                                  revoked ? now : nullptr, now, next);
    OCSP_CERTID_free(id);
    if (!single.extension.empty()) {
      ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
      ASN1_OCTET_STRING_set(value, single.extension.data(), static_cast<int>(single.extension.size()));
      ASN1_OBJECT* oid = OBJ_txt2obj("1.3.6.1.4.1.99999.7", 1);
      X509_EXTENSION* extension = X509_EXTENSION_create_by_OBJ(nullptr, oid, 0, value);
      // Adds a copy, so the extension, its OID and its value are freed here; the single response
      // itself stays owned by basic.
      OCSP_SINGLERESP_add_ext(one, extension, -1);
      X509_EXTENSION_free(extension);
      ASN1_OBJECT_free(oid);
      ASN1_OCTET_STRING_free(value);
    }
  }
  ASN1_TIME_free(now);
  ASN1_TIME_free(next);
  // Signing comes after all the single responses, since it covers them. With flags of 0 the
  // signer's certificate is put into the answer, which OcspResponseCertificates relies on when it
  // expects ocsp.der back.
  EXPECT_EQ(OCSP_basic_sign(basic.get(), signer.get(), key.get(), EVP_sha256(), nullptr, 0), 1);
  crypto::OcspResponsePtr response(OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, basic.get()));
  unsigned char* der = nullptr;
  // A null der makes OpenSSL allocate the output, which OPENSSL_free releases; a failed encoding
  // gives empty bytes.
  const int length = i2d_OCSP_RESPONSE(response.get(), &der);
  Bytes out(der, der + (length > 0 ? length : 0));
  OPENSSL_free(der);
  return out;
}

// Baits for a reader that looks for the CertID bytes: the asked-for
// CertID with a status tag after it, inside the extension of a single
// response about another certificate that comes first. The real single
// response says good (the bait says revoked) or revoked (the bait, good).
Bytes good_baited_as_revoked() {
  // In a single response the status follows the CertID: 80 00 is good, and A1 opens revoked. A
  // search for the CertID of leaf_urls would meet the extension's copy first and take the A1
  // behind it, though the real entry, second in the list, is good.
  return responder_answer(
      {{pki().leaf, V_OCSP_CERTSTATUS_GOOD, concat({cert_id_for(pki().leaf_urls, pki().inter), Bytes{0xA1, 0x00}})},
       {pki().leaf_urls, V_OCSP_CERTSTATUS_GOOD, {}}});
}
Bytes revoked_baited_as_good() {
  // The mirror image and the more harmful direction: 80 00 behind the copied CertID would make a
  // revoked certificate look good.
  return responder_answer(
      {{pki().leaf, V_OCSP_CERTSTATUS_GOOD, concat({cert_id_for(pki().leaf_revoked, pki().inter), Bytes{0x80, 0x00}})},
       {pki().leaf_revoked, V_OCSP_CERTSTATUS_REVOKED, {}}});
}

// An answer, the certificate it is judged for, and the signer check's
// verdict; the issuer is the certificate's in the test PKI.
struct VerdictCase {
  const char* name;
  Bytes answer, certificate;
  RevocationVerdict expected;
};

// Takes check_ocsp_response or check_crl, which are called with the same arguments: answer,
// certificate, issuer and time. The reason is printed when a verdict differs.
template <typename Check>
void expect_verdicts(const std::vector<VerdictCase>& cases, Check check) {
  // One time for the whole table; the answers were made before the call, so their thisUpdate is
  // not after it.
  const int64_t now = current_unix_time();
  for (const VerdictCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the intermediate is issued by the root; every other certificate in these tables comes
    // from the intermediate.
    const Bytes issuer = c.certificate == pki().inter ? pki().root : pki().inter;
    const CheckedAnswer checked = check(c.answer, c.certificate, issuer, now);
    EXPECT_EQ(checked.verdict, c.expected) << checked.reason;
  }
}

// The request `openssl ocsp` builds for a certificate of the test PKI with
// `options` (a CertID digest, say).
Bytes openssl_request(const std::string& cert, const std::string& options) {
  // The options have to stand before -cert: openssl builds the CertID when it meets -cert, with
  // the digest and the issuer given so far.
  const std::string dir = test::make_temp_dir();
  const auto run = test::run_command("openssl ocsp -no_nonce " + options + " -issuer " + test::pki_path("inter.pem") +
                                     " -cert " + test::pki_path(cert) + " -reqout " + dir + "/req.der");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  const Bytes request = test::read_file(dir + "/req.der");
  test::run_command("rm -rf " + dir);
  return request;
}

// The BasicOCSPResponse inside a real answer, and that answer re-wrapped
// under another response type.
Bytes with_response_type(ByteView answer, const char* type) {
  der::Reader outer(answer), response, bytes_field, bytes;
  ByteView basic;
  // The reads are chained, so each runs only if the one before worked. They pass the status, enter
  // the [0] field, skip the type's OID and leave basic pointing at the basic response inside
  // answer.
  EXPECT_TRUE(outer.read(der::kSequence, &response) && response.skip(der::kEnumerated) &&
              response.read(der::context_constructed(0), &bytes_field) &&
              bytes_field.read(der::kSequence, &bytes) && bytes.skip(der::kOid) &&
              bytes.read(der::kOctetString, &basic));
  der::Builder b;
  b.add_sequence([&](der::Builder& r) {
    // Status 0 is successful, and the basic response goes back in unchanged, signature included.
    // So only the type OID can make a reader turn the result down.
    r.add_primitive(der::kEnumerated, Bytes{0x00});
    r.add(der::context_constructed(0), [&](der::Builder& field) {
      field.add_sequence([&](der::Builder& rb) {
        rb.add_oid(type);
        rb.add_octet_string(basic);
      });
    });
  });
  return b.take();
}

// Every answer is read by OpenSSL and must be about the certificate and
// signed by its issuer's responder; bytes that merely contain the
// certificate's CertID say nothing. The signer check's verdict for each.
TEST(OcspAnswers, RealMalformedAndHostile) {
  const Bytes good = *test::openssl_ocsp_response(request_for(pki().leaf, pki().inter));
  const Bytes revoked = *test::openssl_ocsp_response(request_for(pki().leaf_revoked, pki().inter));
  const Bytes sha256 = *test::openssl_ocsp_response(openssl_request("leaf-revoked.pem", "-sha256"));
  // A request about the intermediate, put to the responder that speaks for the intermediate. The
  // signature is real, but only the root could vouch for this certificate.
  const Bytes foreign = *test::openssl_ocsp_response(request_for(pki().inter, pki().root));
  // These options follow the helper's own -rsigner and -rkey on the command line, and the later
  // ones win. The key belongs to another holder of the intermediate's Name.
  const Bytes forged = *test::openssl_ocsp_response(
      request_for(pki().leaf_revoked, pki().inter),
      "-rsigner " + test::pki_path("forged-inter.pem") + " -rkey " + test::pki_path("forged-inter.key"));
  // leaf.pem is issued by the intermediate, but not for OCSP signing.
  const Bytes undelegated = *test::openssl_ocsp_response(
      request_for(pki().leaf_revoked, pki().inter),
      "-rsigner " + test::pki_path("leaf.pem") + " -rkey " + test::pki_path("leaf.key"));

  // The same CertID with the SHA-1 parameters left out: OpenSSL matches
  // CertIDs by their algorithm, not its parameters.
  const Bytes revoked_id = cert_id_for(pki().leaf_revoked, pki().inter);
  // Steps into the CertID and past its algorithm, so that id.remaining() is the two hashes and the
  // serial, to be copied behind an algorithm without NULL.
  der::Reader id_outer(revoked_id), id;
  ASSERT_TRUE(id_outer.read(der::kSequence, &id) && id.skip(der::kSequence));
  der::Builder no_null_builder;
  no_null_builder.add_sequence([&](der::Builder& no_null) {
    no_null.add_sequence([](der::Builder& alg) { alg.add_oid("1.3.14.3.2.26"); });
    no_null.add_raw(id.remaining());
  });
  const Bytes no_null = *test::openssl_ocsp_response(ocsp_request_for_cert_id(no_null_builder.take()));

  const Bytes urls_id = cert_id_for(pki().leaf_urls, pki().inter);
  // An octet after a whole answer is ignored, as the expected kGood shows, whereas ocsp_request
  // refuses it after a certificate and parse_crl after a CRL.
  Bytes trailing = good;
  trailing.push_back(0x00);

  using V = RevocationVerdict;
  // kNoAnswer means that the input decides nothing, which differs from kGood. The forged and
  // undelegated answers do say revoked, and still must not count, since nobody entitled by the
  // issuer signed them. For the intermediate's own certificate the helper passes the root as
  // issuer, and that is why the intermediate's responder fails there.
  expect_verdicts({
      // Real answers.
      {"good", good, pki().leaf, V::kGood},
      {"revoked", revoked, pki().leaf_revoked, V::kRevoked},
      {"SHA-256 CertID", sha256, pki().leaf_revoked, V::kRevoked},
      {"CertID without NULL parameters", no_null, pki().leaf_revoked, V::kRevoked},
      {"hand-made by the responder", responder_answer({{pki().leaf_urls, V_OCSP_CERTSTATUS_GOOD, {}}}),
       pki().leaf_urls, V::kGood},
      {"a trailing byte after the answer", trailing, pki().leaf, V::kGood},
      // Malformed.
      {"truncated", Bytes(good.begin(), good.end() - 1), pki().leaf, V::kNoAnswer},
      {"status unauthorized", kUnauthorized, pki().leaf, V::kNoAnswer},
      {"not a BasicOCSPResponse", with_response_type(good, "1.3.6.1.5.5.7.48.1.99"), pki().leaf, V::kNoAnswer},
      {"a CRL", pki().crl_revoked, pki().leaf_revoked, V::kNoAnswer},
      {"garbage", Bytes{0x30, 0x03, 0x02, 0x01, 0x01}, pki().leaf, V::kNoAnswer},
      {"empty", {}, pki().leaf, V::kNoAnswer},
      // Hostile.
      {"answer for another certificate", good, pki().leaf_revoked, V::kNoAnswer},
      {"revoked, signed by an unrelated key", forged, pki().leaf_revoked, V::kNoAnswer},
      {"revoked, signed by a certificate not made a responder", undelegated, pki().leaf_revoked, V::kNoAnswer},
      {"the intermediate's responder on a root certificate", foreign, pki().inter, V::kNoAnswer},
      {"good, with CertID then A1 in another single", good_baited_as_revoked(), pki().leaf_urls, V::kGood},
      {"revoked, with CertID then 80 in another single", revoked_baited_as_good(), pki().leaf_revoked,
       V::kRevoked},
      {"CertID then A1, bare", concat({urls_id, Bytes{0xA1, 0x00}}), pki().leaf_urls, V::kNoAnswer},
      {"CertID then A1 inside a SEQUENCE", tlv(0x30, concat({revoked_id, Bytes{0xA1, 0x00}})), pki().leaf_revoked,
       V::kNoAnswer},
  }, check_ocsp_response);
}

// The signer check on the baited answers: the status OpenSSL reads
// decides, whatever bytes sit elsewhere.
TEST(OcspAnswers, BaitsDoNotDecideTheSignerCheck) {
  struct Case {
    const char* name;
    Bytes certificate, answer;
    std::string expected;
  };
  const Case cases[] = {
      {"good answer baited as revoked", pki().leaf_urls, good_baited_as_revoked(), ""},
      {"revoked answer baited as good", pki().leaf_revoked, revoked_baited_as_good(),
       "signer certificate is REVOKED (OCSP)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServedNetwork network;
    // Ignores the request and serves the prepared answer; capturing c by reference works because
    // the network is gone before the next case.
    network.ocsp_responder = [&](ByteView) { return std::optional<Bytes>(c.answer); };
    const auto result = ocsp_check(c.certificate, {pki().inter}, network.access());
    EXPECT_EQ(result.ok() ? "" : result.message(), c.expected);
    EXPECT_EQ(network.seen.size(), 1u);
  }
}

// ---------------------------------------------------------------- OCSP certificates

TEST(OcspResponseCertificates, ReadsTheCertsOfRealResponses) {
  const Bytes request = request_for(pki().leaf, pki().inter);
  // Each row gives responder options and the certificates expected in the answer. By default
  // openssl adds the responder's own, -rother appends more, and -resp_no_certs leaves them out.
  const std::pair<std::string, std::vector<Bytes>> real[] = {
      {"", {pki().ocsp}},
      {"-rother " + test::pki_path("inter.pem"), {pki().ocsp, pki().inter}},
      {"-resp_no_certs", {}},
  };
  for (const auto& [options, expected] : real) {
    SCOPED_TRACE(options);
    const auto response = test::openssl_ocsp_response(request, options);
    ASSERT_TRUE(response);
    // Re-encoded by OpenSSL, each certificate keeps its exact bytes.
    EXPECT_EQ(ocsp_response_certificates(*response), expected);
    // A response cut short does not decode, so it carries none.
    const Bytes cut(response->begin(), response->end() - 1);
    EXPECT_TRUE(ocsp_response_certificates(cut).empty());
  }
  EXPECT_TRUE(ocsp_response_certificates(kUnauthorized).empty());
}

TEST(OcspResponseCertificates, OnlyADecodedBasicResponseCarriesAny) {
  const Bytes real = *test::openssl_ocsp_response(request_for(pki().leaf, pki().inter),
                                                  "-rother " + test::pki_path("inter.pem"));
  const Bytes oid = {0x06, 0x09, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01, 0x01};
  // Empty placeholders for the response data, the algorithm and the signature, which come before
  // the optional [0] certificates field.
  const Bytes head = concat({tlv(0x30, {}), tlv(0x30, {}), tlv(0x03, Bytes{0x00})});
  // What a scan for the basic-response OID and the next OCTET STRING took
  // for a certs field.
  const Bytes scan_bait =
      concat({oid, tlv(0x04, tlv(0x30, concat({head, tlv(0xA0, tlv(0x30, concat({pki().leaf, pki().inter})))})))});
  struct Case {
    const char* name;
    Bytes response;
    std::vector<Bytes> expected;
  };
  // Only rows in which the input decodes as an OCSPResponse of the basic type yield certificates.
  // A junk octet before a real answer is enough to lose them, because decoding starts at the first
  // octet and does not search.
  const Case cases[] = {
      {"real, responder and intermediate", real, {pki().ocsp, pki().inter}},
      {"hand-made by the responder", responder_answer({{pki().leaf, V_OCSP_CERTSTATUS_GOOD, {}}}), {pki().ocsp}},
      {"certificates behind the OID, outside any response", scan_bait, {}},
      {"the same behind junk bytes", concat({Bytes{0x04, 0x02, 0x30, 0x00}, scan_bait}), {}},
      {"a real answer behind a junk byte", concat({Bytes{0x00}, real}), {}},
      {"not a BasicOCSPResponse", with_response_type(real, "1.3.6.1.5.5.7.48.1.99"), {}},
      {"a certificate", pki().leaf, {}},
      {"empty", {}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(ocsp_response_certificates(k.response), k.expected);
  }
}

// ---------------------------------------------------------------- CRLs

TEST(ParseCrl, OneWholeDerCertificateListOrPemText) {
  Bytes trailing = pki().crl_revoked;
  trailing.push_back(0x00);
  const Bytes truncated(pki().crl_revoked.begin(), pki().crl_revoked.end() - 1);
  const Bytes serial = test::serial_contents(pki().leaf_revoked);
  // A revoked entry without its revocation date.
  der::Builder b;
  // Version and next update are left out here, which the format permits, so the lack of a date in
  // the entry is the one thing that makes the CRL undecodable.
  b.add_sequence([&](der::Builder& list) {
    list.add_sequence([&](der::Builder& tbs) {
      tbs.add_sequence([](der::Builder& alg) { alg.add_oid("1.2.840.113549.1.1.11"); });
      tbs.add_sequence([](der::Builder&) {});
      tbs.add_primitive(der::kUtcTime, as_bytes("260101000000Z"));
      tbs.add_sequence([&](der::Builder& entries) {
        entries.add_sequence([&](der::Builder& entry) { entry.add_primitive(der::kInteger, serial); });
      });
    });
    list.add_sequence([](der::Builder& alg) { alg.add_oid("1.2.840.113549.1.1.11"); });
    list.add_primitive(der::kBitString, Bytes{0x00});
  });
  struct Case {
    const char* name;
    Bytes body;
    // The results expected from parse_crl with its second argument false and true; true admits PEM
    // text besides DER.
    bool der_only, with_pem;
  };
  // PEM is the only row where the two columns differ. The unsigned CRL passes, since parsing says
  // nothing about the signature or the issuer; that is left to check_crl.
  const Case cases[] = {
      {"DER", pki().crl_revoked, true, true},
      {"unsigned crafted CRL", crl_listing_serials({{0x05}}), true, true},
      {"PEM text", pki().crl_fresh_pem, false, true},
      {"trailing byte", trailing, false, false},
      {"truncated", truncated, false, false},
      {"a certificate", pki().leaf, false, false},
      {"entry without date", b.take(), false, false},
      {"empty", {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_crl(c.body, false) != nullptr, c.der_only);
    EXPECT_EQ(parse_crl(c.body, true) != nullptr, c.with_pem);
  }
}

// The signer check's verdict on CRLs: only a CRL of the issuer, signed
// with its key and current, says anything, and it lists serial numbers by
// value.
TEST(CrlAnswers, RealMalformedAndHostile) {
  using V = RevocationVerdict;
  // Stale and forged CRLs that list the certificate give kNoAnswer, not kRevoked, so they can
  // neither clear nor condemn. PEM is refused here, although parse_crl can read it on request. In
  // the last row the helper passes the root as issuer, and a CRL of the intermediate says nothing
  // about the root's certificates.
  expect_verdicts({
      {"current CRL listing the certificate", pki().crl_revoked, pki().leaf_revoked, V::kRevoked},
      {"current CRL listing another", pki().crl_revoked, pki().leaf, V::kGood},
      {"current CRL without entries", pki().crl_fresh, pki().leaf_revoked, V::kGood},
      {"stale CRL listing the certificate", pki().crl_revoked_stale, pki().leaf_revoked, V::kNoAnswer},
      {"stale CRL without entries", pki().crl_stale, pki().leaf_revoked, V::kNoAnswer},
      {"PEM text", pki().crl_fresh_pem, pki().leaf_revoked, V::kNoAnswer},
      {"truncated", Bytes(pki().crl_revoked.begin(), pki().crl_revoked.end() - 1), pki().leaf_revoked,
       V::kNoAnswer},
      {"an OCSP response", kUnauthorized, pki().leaf_revoked, V::kNoAnswer},
      {"signed by a forged key", pki().crl_forged, pki().leaf_revoked, V::kNoAnswer},
      {"unsigned crafted CRL listing the serial",
       crl_listing_serials({test::serial_contents(pki().leaf_revoked)}), pki().leaf_revoked, V::kNoAnswer},
      {"the intermediate's CRL for a certificate of the root", pki().crl_revoked, pki().inter, V::kNoAnswer},
  }, check_crl);
}

// ---------------------------------------------------------------- service locations

TEST(ServiceLocations, FromTheTestCertificates) {
  const std::string& base = pki().base;
  EXPECT_EQ(crl_urls(pki().leaf_urls),
            (std::vector<std::string>{base + "/static/crl-fresh.der", base + "/static/crl-fresh.pem"}));
  EXPECT_EQ(ocsp_url(pki().leaf_urls), base + "/ocsp");
  auto parsed = parse_certificate(pki().leaf_urls);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(ca_issuers_url(*parsed), base + "/static/inter.der");
  EXPECT_EQ(crl_urls(pki().leaf_revoked), std::vector<std::string>{base + "/static/crl-revoked.der"});

  for (const Bytes& none : {pki().leaf, Bytes{0x30, 0x00}, Bytes{}}) {
    EXPECT_TRUE(crl_urls(none).empty());
    EXPECT_FALSE(ocsp_url(none).has_value());
  }
}

// SEQUENCE OF DistributionPoint, each given as its contents.
Bytes distribution_points(const std::vector<Bytes>& points) {
  Bytes all;
  for (const Bytes& p : points) all = concat({all, tlv(0x30, p)});
  return tlv(0x30, all);
}
// Tag 0x86 marks a URI among the forms a GeneralName can take.
Bytes uri(const std::string& text) { return tlv(0x86, as_bytes(text)); }
// The outer A0 is the distributionPoint field and the inner A0 its fullName choice. For one URI of
// ten characters the result is A0 0E A0 0C 86 0A and then the text, and distribution_points puts
// 30 12 30 10 in front.
Bytes full_name(const std::vector<std::string>& uris) {
  Bytes names;
  for (const std::string& u : uris) names = concat({names, uri(u)});
  return tlv(0xA0, tlv(0xA0, names));
}

TEST(ServiceLocations, CrlDistributionPointsKeepHttpUrisOfFullNames) {
  struct Case {
    const char* name;
    std::vector<Bytes> extensions;  // values of 2.5.29.31 extensions
    std::vector<std::string> expected;
  };
  // A good name followed by a NULL, which has no place in a DistributionPoint; it spoils the whole
  // extension, including the points before it.
  const Bytes junk_point = concat({full_name({"http://junk/a.crl"}), Bytes{0x05, 0x00}});
  // The scheme filter acts as a comparison of the first four characters with lower-case http. So
  // https passes and even the bare word http does, while HTTP in capitals and the three characters
  // htt do not. Relative names (A1), reasons (81) and CRL issuers (A2) yield no URL but leave the
  // extension decodable.
  const Case cases[] = {
      {"scheme filter",
       {distribution_points({full_name({"HTTP://upper/a.crl", "http", "htt", "ftp://x/a.crl", "https://s/b.crl",
                                        "ldap://l/c"})})},
       {"http", "https://s/b.crl"}},
      {"several points in order",
       {distribution_points({full_name({"http://a/1"}), full_name({"http://b/2", "http://b/3"})})},
       {"http://a/1", "http://b/2", "http://b/3"}},
      {"relative name, reasons and CRL issuer ignored",
       {distribution_points({tlv(0xA0, tlv(0xA1, tlv(0x30, {}))),
                             concat({full_name({"http://a/1"}), tlv(0x81, Bytes{0x05, 0x60}),
                                     tlv(0xA2, uri("http://issuer/x"))}),
                             tlv(0xA2, uri("http://issuer/y"))})},
       {"http://a/1"}},
      {"an undecodable extension contributes nothing, another still does",
       {distribution_points({full_name({"http://good/first"}), junk_point}),
        distribution_points({full_name({"http://second/ext"})})},
       {"http://second/ext"}},
      {"trailing bytes after the sequence",
       {concat({distribution_points({full_name({"http://a/1"})}), Bytes{0x00}})},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::CertificateRecipe recipe{"Distribution Points"};
    // A row with two values gives a certificate with the same extension twice, and crl_urls reads
    // both.
    for (const Bytes& value : c.extensions) recipe.extensions.emplace_back(test::kCrlDpOid, value);
    EXPECT_EQ(crl_urls(test::make_certificate(recipe)), c.expected);
  }
}

TEST(ServiceLocations, AuthorityInfoAccessFirstHttpUriPerMethod) {
  using test::kCaIssuersMethod;
  using test::kOcspMethod;
  struct Case {
    const char* name;
    Bytes value;
    std::optional<std::string> ocsp, ca_issuers;
  };
  // The first entry with a usable scheme wins for each method on its own, so an ldap entry ahead
  // of it does no harm and the order between methods does not matter. The prefix rule is that of
  // the distribution points: the bare word http counts. A NULL at the end of a description makes
  // it undecodable, so its good URI is lost too.
  const Case cases[] = {
      {"first http of each method",
       test::authority_info_access({{kOcspMethod, "ldap://l/ocsp"},
                                    {kCaIssuersMethod, "http://ca/1.der"},
                                    {kOcspMethod, "http://o/1"},
                                    {kOcspMethod, "http://o/2"},
                                    {kCaIssuersMethod, "http://ca/2.der"}}),
       "http://o/1", "http://ca/1.der"},
      {"upper case scheme and short text do not count",
       test::authority_info_access({{kOcspMethod, "HTTP://o/1"}, {kOcspMethod, "htt"}, {kCaIssuersMethod, "http"}}),
       std::nullopt, "http"},
      {"other methods ignored", test::authority_info_access({{"1.3.6.1.5.5.7.48.5", "http://repo/"}}),
       std::nullopt, std::nullopt},
      {"undecodable description",
       tlv(0x30, concat({tlv(0x30, concat({Bytes{0x06, 0x08, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01},
                                           uri("http://o/1"), Bytes{0x05, 0x00}}))})),
       std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes certificate = test::make_certificate({"Access", "Issuer", {{test::kAiaOid, c.value}}});
    EXPECT_EQ(ocsp_url(certificate), c.ocsp);
    auto parsed = parse_certificate(certificate);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(ca_issuers_url(*parsed), c.ca_issuers);
  }
}

// ---------------------------------------------------------------- issuer lookup

TEST(FindIssuer, FirstParsableCandidateWithTheIssuerName) {
  const Bytes garbage = {0x30, 0x00};
  struct Case {
    const char* name;
    Bytes certificate;
    std::vector<Bytes> candidates;
    std::optional<Bytes> expected;
  };
  // Garbage ahead of the match is passed over instead of ending the search. In the second row the
  // certificate itself is a candidate, but its subject is not its issuer's name. The root, whose
  // two names are equal, finds itself.
  const Case cases[] = {
      {"among others", pki().leaf, {garbage, pki().root, pki().leaf_urls, pki().inter}, pki().inter},
      {"missing", pki().leaf, {pki().root, pki().leaf}, std::nullopt},
      {"self-issued root finds itself", pki().root, {pki().inter, pki().root}, pki().root},
      {"certificate does not parse", garbage, {pki().inter}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_issuer(c.certificate, c.candidates), c.expected);
  }
}

// ---------------------------------------------------------------- gathering

ServedNetwork responding_network() {
  // No bodies are set, so downloads by GET fail until a test adds them. access() keeps the address
  // of its object, so a test calls it on its own variable, after this function has returned.
  ServedNetwork network;
  network.ocsp_responder = [](ByteView request) { return test::openssl_ocsp_response(request); };
  return network;
}

TEST(CollectOcspResponses, OneRequestPerCertificateWithAnIssuerInTheList) {
  const std::string ocsp = "POST " + pki().base + "/ocsp";
  // A self-signed certificate that names an OCSP responder.
  const Bytes self_issued = test::make_certificate(
      {"Self With OCSP", "", {{test::kAiaOid, test::authority_info_access({{test::kOcspMethod, "http://o/x"}})}}});
  struct Case {
    const char* name;
    std::vector<Bytes> certificates;
    std::vector<Bytes> requested_for;  // certificates whose request was sent, in order
  };
  // A request needs both an issuer in the list and a responder named in the certificate. The
  // issuer may stand before or after the certificate. A self-issued certificate is not asked about
  // even though its issuer, itself, is in the list.
  const Case cases[] = {
      {"signer, intermediate, root", {pki().leaf_urls, pki().inter, pki().root}, {pki().leaf_urls}},
      {"two signers in list order",
       {pki().leaf_revoked, pki().inter, pki().leaf_urls}, {pki().leaf_revoked, pki().leaf_urls}},
      {"issuer missing from the list", {pki().leaf_urls, pki().root}, {}},
      {"self-issued certificate with a responder", {self_issued}, {}},
      {"no responder on the certificate", {pki().leaf, pki().inter}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServedNetwork network = responding_network();
    const std::vector<Bytes> responses = collect_ocsp_responses(c.certificates, network.access());
    ASSERT_EQ(network.seen.size(), c.requested_for.size());
    ASSERT_EQ(responses.size(), c.requested_for.size());
    for (size_t i = 0; i < c.requested_for.size(); ++i) {
      EXPECT_EQ(network.urls()[i], ocsp);
      const Bytes request = request_for(c.requested_for[i], pki().inter);
      EXPECT_EQ(network.seen[i].body, request);
      // Asks only that the answer counts, since leaf_revoked reads as revoked and leaf_urls as
      // good.
      EXPECT_NE(check_ocsp_response(responses[i], c.requested_for[i], pki().inter, current_unix_time()).verdict,
                RevocationVerdict::kNoAnswer);
    }
  }
}

TEST(CollectOcspResponses, FailedRequestsAreLeftOutAndAnswersKeptAsReceived) {
  ServedNetwork network;
  int calls = 0;
  network.ocsp_responder = [&](ByteView) -> std::optional<Bytes> {
    if (++calls == 1) return std::nullopt;
    return kUnauthorized;
  };
  const auto responses =
      collect_ocsp_responses({pki().leaf_urls, pki().leaf_revoked, pki().inter}, network.access());
  EXPECT_EQ(network.seen.size(), 2u);
  // The unauthorized status is kept although it answers nothing: gathering does not judge, and the
  // failed request leaves no gap or empty entry.
  EXPECT_EQ(responses, std::vector<Bytes>{kUnauthorized});
}

TEST(CollectCrls, EveryDistributionPointOfEveryCertificateInOrder) {
  const std::string& base = pki().base;
  ServedNetwork network;
  network.bodies[base + "/static/crl-fresh.der"] = pki().crl_fresh;
  network.bodies[base + "/static/crl-fresh.pem"] = pki().crl_fresh_pem;  // kept although not DER
  // crl-revoked.der has no body, so its GET fails. It shows in the request list but not in the
  // result, and the CRLs before it are kept.
  const auto crls = collect_crls({pki().leaf_urls, pki().inter, pki().leaf_revoked, pki().root}, network.access());
  EXPECT_EQ(crls, (std::vector<Bytes>{pki().crl_fresh, pki().crl_fresh_pem}));
  EXPECT_EQ(network.urls(), (std::vector<std::string>{"GET " + base + "/static/crl-fresh.der",
                                                      "GET " + base + "/static/crl-fresh.pem",
                                                      "GET " + base + "/static/crl-revoked.der"}));
}

TEST(RevocationArchival, LayoutAndLengths) {
  const Bytes crl_a(200, 0x11), crl_b = {0x30, 0x00}, ocsp_a(3, 0x22);
  struct Case {
    const char* name;
    std::vector<Bytes> crls, responses;
    std::optional<Bytes> expected;
  };
  // An empty side is left out rather than written as an empty field, and with both sides empty
  // there is no structure at all. CRLs sit under [0] and OCSP responses under [1]. crl_b also
  // stands in the response list, which shows that items are not checked for their kind.
  const Case cases[] = {
      {"nothing", {}, {}, std::nullopt},
      {"CRLs only", {crl_a, crl_b}, {}, tlv(0x30, tlv(0xA0, tlv(0x30, concat({crl_a, crl_b}))))},
      {"OCSP only", {}, {ocsp_a}, tlv(0x30, tlv(0xA1, tlv(0x30, ocsp_a)))},
      {"both, CRLs first", {crl_b}, {ocsp_a, crl_b},
       tlv(0x30, concat({tlv(0xA0, tlv(0x30, crl_b)), tlv(0xA1, tlv(0x30, concat({ocsp_a, crl_b})))}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(revocation_archival_der(c.crls, c.responses), c.expected);
  }
  // The long-form lengths spelled out: 200 content bytes in three levels.
  const auto long_form = revocation_archival_der({crl_a}, {});
  ASSERT_TRUE(long_form);
  // Each header takes three octets, as a length of 128 or more needs 81 before it. Inside out: 200
  // is C8; 200 + 3 = 203 is CB; 203 + 3 = 206 is CE; and 206 + 3 = 209 is the total.
  EXPECT_EQ(test::to_hex(ByteView(*long_form).first(9)), "3081cea081cb3081c8");
  EXPECT_EQ(long_form->size(), 209u);
}

TEST(RevocationArchival, OcspRequestsFirstThenCrlDownloads) {
  const std::string& base = pki().base;
  ServedNetwork network = responding_network();
  network.bodies[base + "/static/crl-fresh.der"] = pki().crl_fresh;
  const auto archival = build_revocation_archival({pki().leaf_urls, pki().inter, pki().root}, network.access());
  // The PEM download fails here but is still attempted. OCSP is asked first, although CRLs come
  // first in the structure read below.
  EXPECT_EQ(network.urls(), (std::vector<std::string>{"POST " + base + "/ocsp",
                                                      "GET " + base + "/static/crl-fresh.der",
                                                      "GET " + base + "/static/crl-fresh.pem"}));
  ASSERT_TRUE(archival);
  der::Reader outer(*archival), info, crls, responses;
  ASSERT_TRUE(outer.read(der::kSequence, &info));
  EXPECT_TRUE(outer.empty());
  ASSERT_TRUE(info.read(der::context_constructed(0), &crls));
  ASSERT_TRUE(info.read(der::context_constructed(1), &responses));
  EXPECT_TRUE(info.empty());
  ByteView crl_list, response_list;
  ASSERT_TRUE(crls.read(der::kSequence, &crl_list));
  ASSERT_TRUE(responses.read(der::kSequence, &response_list));
  EXPECT_EQ(to_bytes(crl_list), pki().crl_fresh);
  der::Reader one(response_list);
  ByteView response;
  // read_element keeps tag and length, which the response needs to be decoded again; read would
  // give the contents only.
  ASSERT_TRUE(one.read_element(der::kSequence, &response));
  EXPECT_TRUE(one.empty());
  EXPECT_EQ(check_ocsp_response(response, pki().leaf_urls, pki().inter, current_unix_time()).verdict,
            RevocationVerdict::kGood);

  // openssl reads the same structure.
  const std::string dir = test::make_temp_dir();
  test::write_file(dir + "/info.der", *archival);
  // asn1parse walks the nesting and shows the context tags as cont [ 0 ] and cont [ 1 ]; a length
  // running past the end would make it fail.
  const auto parsed = test::run_command("openssl asn1parse -inform DER -in " + dir + "/info.der");
  test::run_command("rm -rf " + dir);
  EXPECT_EQ(parsed.exit_code, 0) << parsed.output;
  EXPECT_NE(parsed.output.find("cont [ 0 ]"), std::string::npos);
  EXPECT_NE(parsed.output.find("cont [ 1 ]"), std::string::npos);
}

TEST(RevocationArchival, NothingReachableGivesNothing) {
  ServedNetwork network;
  EXPECT_FALSE(build_revocation_archival({pki().leaf_urls, pki().inter, pki().root}, network.access()));
  // One POST and two GETs, all for the signer: failures do not stop the later requests. The root
  // and the intermediate add none.
  EXPECT_EQ(network.seen.size(), 3u);
  EXPECT_FALSE(build_revocation_archival({}, network.access()));
}

// ---------------------------------------------------------------- checks

TEST(CrlCheck, FirstSoundCrlDecides) {
  // leaf_urls names two distribution points; only a CRL signed by its
  // issuer and current decides, anything else counts as no CRL.
  const std::string first = pki().base + "/static/crl-fresh.der";
  const std::string second = pki().base + "/static/crl-fresh.pem";
  struct Case {
    const char* name;
    std::optional<Bytes> first_body, second_body;
    // Tells which CRL decided: 1 when the first was enough, 2 when the second was tried as well.
    // The issuer is in the chain, so no request for it is counted.
    size_t requests;
  };
  // No row lists the signer in a sound CRL, as crl_revoked lists leaf_revoked and not leaf_urls,
  // so every row passes and the request count is what differs. The row with neither download
  // passes as well: a missing CRL is no failure.
  const Case cases[] = {
      {"first is sound", pki().crl_fresh, Bytes{0x01}, 1},
      {"first fails, second is sound", std::nullopt, pki().crl_revoked, 2},
      {"first is PEM", pki().crl_fresh_pem, pki().crl_fresh, 2},
      {"first is stale", pki().crl_revoked_stale, pki().crl_fresh, 2},
      {"first is signed by a forged key", pki().crl_forged, pki().crl_fresh, 2},
      {"unsigned crafted CRL listing the signer",
       crl_listing_serials({test::serial_contents(pki().leaf_urls)}), std::nullopt, 2},
      {"neither downloads", std::nullopt, std::nullopt, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServedNetwork network;
    if (c.first_body) network.bodies[first] = *c.first_body;
    if (c.second_body) network.bodies[second] = *c.second_body;
    const auto result = crl_check(pki().leaf_urls, {pki().inter}, network.access());
    EXPECT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(network.seen.size(), c.requests);
  }
}

TEST(CrlCheck, RealCrlsOfTheIntermediate) {
  const std::string url = pki().base + "/static/crl-revoked.der";
  const std::string inter_url = pki().base + "/static/inter.der";
  struct Case {
    const char* name;
    Bytes crl;
    bool passes;
  };
  const Case cases[] = {
      {"current CRL listing the signer", pki().crl_revoked, false},
      // A stale or forged CRL is no CRL: the check passes (soft fail).
      {"stale CRL listing the signer", pki().crl_revoked_stale, true},
      {"forged CRL listing the signer", pki().crl_forged, true},
      {"current CRL not listing it", pki().crl_fresh, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The issuer comes from the chain, or from the caIssuers location.
    for (const bool issuer_in_chain : {true, false}) {
      ServedNetwork network;
      network.bodies[url] = c.crl;
      network.bodies[inter_url] = pki().inter;
      // Without the issuer in the chain its key must be fetched before a CRL's signature can be
      // checked.
      const std::vector<Bytes> chain = issuer_in_chain ? std::vector<Bytes>{pki().inter} : std::vector<Bytes>{};
      const auto result = crl_check(pki().leaf_revoked, chain, network.access());
      EXPECT_EQ(result.ok(), c.passes) << issuer_in_chain;
      if (!c.passes) EXPECT_EQ(result.message(), "signer certificate is REVOKED (CRL): listed in CRL");
      EXPECT_EQ(network.seen.size(), issuer_in_chain ? 1u : 2u);
    }
  }
  ServedNetwork none;
  // This signer names no distribution point, so the check passes without an issuer and without the
  // network.
  EXPECT_TRUE(crl_check(pki().leaf, {}, none.access()).ok());
  EXPECT_TRUE(none.seen.empty());
}

TEST(OcspCheck, AsksTheSignersResponderWithTheIssuerFromTheChain) {
  const std::string revoked = "signer certificate is REVOKED (OCSP)";
  struct Case {
    const char* name;
    Bytes certificate;
    std::vector<Bytes> chain;
    int responder;  // 0 openssl, 1 failing, 2 unauthorized, 3 forged
    std::string expected;
    size_t requests;
  };
  // Unlike crl_check, this check does not download a missing issuer: with only the root in the
  // chain nothing is sent, and even the revoked signer passes. Only a revoked status in an answer
  // that holds up fails the check.
  const Case cases[] = {
      {"revoked", pki().leaf_revoked, {pki().root, pki().inter}, 0, revoked, 1},
      {"good", pki().leaf_urls, {pki().inter}, 0, "", 1},
      {"issuer not in the chain", pki().leaf_revoked, {pki().root}, 0, "", 0},
      {"no responder on the certificate", pki().leaf, {pki().inter}, 0, "", 0},
      {"request fails", pki().leaf_revoked, {pki().inter}, 1, "", 1},
      {"unauthorized answer", pki().leaf_revoked, {pki().inter}, 2, "", 1},
      // Answers that fail the checks count as none: the check passes.
      {"revoked, signed by a forged key", pki().leaf_revoked, {pki().inter}, 3, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServedNetwork network;
    network.ocsp_responder = [&](ByteView request) -> std::optional<Bytes> {
      // ServedNetwork has already recorded the POST by now, so a failed request still counts as
      // one.
      if (c.responder == 1) return std::nullopt;
      if (c.responder == 2) return kUnauthorized;
      if (c.responder == 3) {
        return test::openssl_ocsp_response(request, "-rsigner " + test::pki_path("forged-inter.pem") +
                                                        " -rkey " + test::pki_path("forged-inter.key"));
      }
      return test::openssl_ocsp_response(request);
    };
    const auto result = ocsp_check(c.certificate, c.chain, network.access());
    EXPECT_EQ(result.ok() ? "" : result.message(), c.expected);
    ASSERT_EQ(network.seen.size(), c.requests);
    if (c.requests == 1) {
      EXPECT_EQ(network.seen[0].url, pki().base + "/ocsp");
      EXPECT_EQ(network.seen[0].body, request_for(c.certificate, pki().inter));
    }
  }
}

// The checked reading itself, at chosen times: an answer is sound only
// between its thisUpdate and nextUpdate, signed by the issuer's responder,
// and about the certificate asked for.
TEST(CheckedAnswers, OcspAnswerTimesSignerAndSubject) {
  const Bytes request = request_for(pki().leaf_revoked, pki().inter);
  // With -ndays 1 the answer gets a nextUpdate one day ahead; without the option openssl leaves
  // that field out, and there would be no end to test against.
  const auto answer = test::openssl_ocsp_response(request, "-ndays 1");
  const auto forged = test::openssl_ocsp_response(
      request, "-ndays 1 -rsigner " + test::pki_path("forged-inter.pem") + " -rkey " + test::pki_path("forged-inter.key"));
  ASSERT_TRUE(answer && forged);
  // Read after both answers were made, so now does not lie before their thisUpdate.
  const int64_t now = current_unix_time();
  const int64_t day = 86400;
  struct Case {
    const char* name;
    Bytes response, certificate, issuer;
    int64_t at;
    RevocationVerdict expected;
  };
  // The answer spans about now to now + 86400 seconds, so now + 172800 is past it and now - 86400
  // before it. When the forger's certificate is passed as the issuer, the CertID no longer fits,
  // because it holds the hash of the real intermediate's key.
  const Case cases[] = {
      {"sound", *answer, pki().leaf_revoked, pki().inter, now, RevocationVerdict::kRevoked},
      {"past nextUpdate", *answer, pki().leaf_revoked, pki().inter, now + 2 * day, RevocationVerdict::kNoAnswer},
      {"before thisUpdate", *answer, pki().leaf_revoked, pki().inter, now - day, RevocationVerdict::kNoAnswer},
      {"forged signer", *forged, pki().leaf_revoked, pki().inter, now, RevocationVerdict::kNoAnswer},
      {"another certificate", *answer, pki().leaf_urls, pki().inter, now, RevocationVerdict::kNoAnswer},
      {"issuer copied by the forger", *forged, pki().leaf_revoked, pki().forged_inter, now,
       RevocationVerdict::kNoAnswer},
      {"not an OCSP response", Bytes{0x30, 0x00}, pki().leaf_revoked, pki().inter, now,
       RevocationVerdict::kNoAnswer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CheckedAnswer checked = check_ocsp_response(c.response, c.certificate, c.issuer, c.at);
    EXPECT_EQ(checked.verdict, c.expected) << checked.reason;
  }
  // CRLs the same way.
  EXPECT_EQ(check_crl(pki().crl_revoked, pki().leaf_revoked, pki().inter, now).verdict, RevocationVerdict::kRevoked);
  EXPECT_EQ(check_crl(pki().crl_revoked, pki().leaf_revoked, pki().inter, now + 8 * day).verdict,
            RevocationVerdict::kNoAnswer);
  EXPECT_EQ(check_crl(pki().crl_fresh, pki().leaf_revoked, pki().inter, now).verdict, RevocationVerdict::kGood);
  EXPECT_EQ(check_crl(pki().crl_forged, pki().leaf_revoked, pki().inter, now).verdict, RevocationVerdict::kNoAnswer);
}

}  // namespace
}  // namespace ovlix
