// Revocation data: OCSP requests and responses, CRLs, the service locations
// in certificates, gathering for embedding and the revocation-information
// structure, and the CRL and OCSP checks. Requests go to a table-driven
// network; OCSP answers come from `openssl ocsp` over the test PKI.
#include <gtest/gtest.h>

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
  der::Builder b;
  b.add_sequence([&](der::Builder& list) {
    list.add_sequence([&](der::Builder& tbs) {
      tbs.add_uint64(1);
      tbs.add_sequence([](der::Builder& alg) { alg.add_oid("1.2.840.113549.1.1.11"); });
      tbs.add_sequence([](der::Builder&) {});
      tbs.add_primitive(der::kUtcTime, as_bytes("260101000000Z"));
      tbs.add_primitive(der::kGeneralizedTime, as_bytes("20260201000000Z"));
      if (!serials.empty()) {
        tbs.add_sequence([&](der::Builder& entries) {
          for (const Bytes& serial : serials) {
            entries.add_sequence([&](der::Builder& entry) {
              entry.add_primitive(der::kInteger, serial);
              entry.add_primitive(der::kUtcTime, as_bytes("260101000000Z"));
            });
          }
        });
      }
    });
    list.add_sequence([](der::Builder& alg) { alg.add_oid("1.2.840.113549.1.1.11"); });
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
  for (int depth = 0; depth < 4; ++depth) {
    der::Reader r(level);
    ByteView contents;
    ASSERT_TRUE(r.read(der::kSequence, &contents)) << depth;
    ASSERT_TRUE(r.empty()) << depth;
    level = contents;
  }
  EXPECT_EQ(test::to_hex(level), test::to_hex(cert_id));

  der::Reader id_reader(cert_id), id, algorithm;
  ByteView name_hash, key_hash, serial;
  std::string oid;
  ASSERT_TRUE(id_reader.read(der::kSequence, &id));
  ASSERT_TRUE(id.read(der::kSequence, &algorithm));
  ASSERT_TRUE(algorithm.read_oid_text(&oid));
  EXPECT_EQ(oid, "1.3.14.3.2.26");
  EXPECT_TRUE(algorithm.skip(der::kNull));
  EXPECT_TRUE(algorithm.empty());
  ASSERT_TRUE(id.read(der::kOctetString, &name_hash));
  ASSERT_TRUE(id.read(der::kOctetString, &key_hash));
  ASSERT_TRUE(id.read(der::kInteger, &serial));
  EXPECT_TRUE(id.empty());
  EXPECT_EQ(name_hash.size(), 20u);
  EXPECT_EQ(key_hash.size(), 20u);
  EXPECT_EQ(test::to_hex(serial), test::to_hex(test::serial_contents(pki().leaf)));
}

TEST(OcspRequest, UnparsableCertificatesGiveTheDecoderDescription) {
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

// ---------------------------------------------------------------- OCSP status

TEST(OcspStatus, ReadsTheOctetAfterTheCertId) {
  const Bytes good_id = cert_id_for(pki().leaf, pki().inter);
  const Bytes revoked_id = cert_id_for(pki().leaf_revoked, pki().inter);
  // The intermediate's responder does not know certificates of the root.
  const Bytes foreign_id = cert_id_for(pki().inter, pki().root);
  const auto good = test::openssl_ocsp_response(request_for(pki().leaf, pki().inter));
  const auto revoked = test::openssl_ocsp_response(request_for(pki().leaf_revoked, pki().inter));
  const auto foreign = test::openssl_ocsp_response(request_for(pki().inter, pki().root));
  ASSERT_TRUE(good && revoked && foreign);

  struct Case {
    const char* name;
    Bytes response, cert_id;
    OcspStatus expected;
  };
  const Case cases[] = {
      {"good", *good, good_id, OcspStatus::kGood},
      {"revoked", *revoked, revoked_id, OcspStatus::kRevoked},
      {"unknown to the responder", *foreign, foreign_id, OcspStatus::kUnknown},
      {"answer for another certificate", *good, revoked_id, OcspStatus::kUnknown},
      {"unauthorized, no responses", kUnauthorized, good_id, OcspStatus::kUnknown},
      {"CertID at the very end", concat({Bytes{0x30, 0x00}, good_id}), good_id, OcspStatus::kUnknown},
      {"CertID then A1", concat({good_id, Bytes{0xA1}}), good_id, OcspStatus::kRevoked},
      {"CertID then 80", concat({good_id, Bytes{0x80}}), good_id, OcspStatus::kGood},
      {"CertID then 82", concat({good_id, Bytes{0x82, 0x00}}), good_id, OcspStatus::kUnknown},
      {"first occurrence decides", concat({good_id, Bytes{0x80}, good_id, Bytes{0xA1}}), good_id,
       OcspStatus::kGood},
      {"empty response", {}, good_id, OcspStatus::kUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ocsp_status(c.response, c.cert_id), c.expected);
  }
}

TEST(OcspStatus, CertIdEchoedWithoutNullParametersIsNotMatched) {
  const Bytes cert_id = cert_id_for(pki().leaf_revoked, pki().inter);
  // The same CertID with the SHA-1 parameters left out.
  der::Reader outer(cert_id), id;
  ASSERT_TRUE(outer.read(der::kSequence, &id));
  ASSERT_TRUE(id.skip(der::kSequence));
  der::Builder b;
  b.add_sequence([&](der::Builder& no_null) {
    no_null.add_sequence([](der::Builder& alg) { alg.add_oid("1.3.14.3.2.26"); });
    no_null.add_raw(id.remaining());
  });
  const Bytes no_null_id = b.take();

  const auto response = test::openssl_ocsp_response(ocsp_request_for_cert_id(no_null_id));
  ASSERT_TRUE(response);
  EXPECT_EQ(ocsp_status(*response, no_null_id), OcspStatus::kRevoked);
  EXPECT_EQ(ocsp_status(*response, cert_id), OcspStatus::kUnknown);
}

// ---------------------------------------------------------------- OCSP certificates

TEST(OcspResponseCertificates, ReadsTheCertsOfRealResponses) {
  const Bytes request = request_for(pki().leaf, pki().inter);
  const std::pair<std::string, std::vector<Bytes>> real[] = {
      {"", {pki().ocsp}},
      {"-rother " + test::pki_path("inter.pem"), {pki().ocsp, pki().inter}},
      {"-resp_no_certs", {}},
  };
  for (const auto& [options, expected] : real) {
    SCOPED_TRACE(options);
    const auto response = test::openssl_ocsp_response(request, options);
    ASSERT_TRUE(response);
    EXPECT_EQ(ocsp_response_certificates(*response), expected);
    // An OCTET STRING longer than the bytes present ends the scan at once.
    const Bytes cut(response->begin(), response->end() - 1);
    EXPECT_TRUE(ocsp_response_certificates(cut).empty());
  }
  EXPECT_TRUE(ocsp_response_certificates(kUnauthorized).empty());
}

TEST(OcspResponseCertificates, ToleratesCraftedBytes) {
  const Bytes oid = {0x06, 0x09, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01, 0x01};
  const Bytes& a = pki().leaf;
  const Bytes& c = pki().inter;
  const Bytes head = concat({tlv(0x30, {}), tlv(0x30, {}), tlv(0x03, Bytes{0x00})});
  // OID, OCTET STRING { SEQUENCE { fields } }
  auto response = [&](const Bytes& fields) { return concat({oid, tlv(0x04, tlv(0x30, fields))}); };
  const Bytes two_certs = response(concat({head, tlv(0xA0, tlv(0x30, concat({a, c})))}));

  struct Case {
    const char* name;
    Bytes response;
    std::vector<Bytes> expected;
  };
  const Case cases[] = {
      {"two certificates", two_certs, {a, c}},
      {"a broken second certificate ends the scan",
       response(concat({head, tlv(0xA0, tlv(0x30, concat({a, Bytes{0x30, 0x05, 0x01}})))})), {a}},
      {"a lone trailing byte is ignored",
       response(concat({head, tlv(0xA0, tlv(0x30, concat({a, Bytes{0x30}})))})), {a}},
      {"empty certificate list", response(concat({head, tlv(0xA0, tlv(0x30, {}))})), {}},
      {"short [0] skipped, later [0] read",
       response(concat({head, tlv(0xA0, Bytes{0x00}), tlv(0xA0, tlv(0x30, c))})), {c}},
      {"no certs field", response(head), {}},
      {"04 bytes before the OID do not count", concat({Bytes{0x04, 0x02, 0x30, 0x00}, two_certs}), {a, c}},
      {"first 04 after the OID, past other bytes",
       concat({oid, Bytes{0x05, 0x00}, tlv(0x04, tlv(0x30, concat({head, tlv(0xA0, tlv(0x30, a))})))}), {a}},
      {"BasicOCSPResponse longer than its OCTET STRING",
       concat({oid, Bytes{0x04, 0x04, 0x30, 0x10, 0x30, 0x00}}), {}},
      {"OID without anything after it", oid, {}},
      {"no OID", tlv(0x04, tlv(0x30, concat({head, tlv(0xA0, tlv(0x30, a))}))), {}},
      {"shorter than the OID", Bytes{0x06, 0x09, 0x2B}, {}},
      {"empty", {}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(ocsp_response_certificates(k.response), k.expected);
  }
}

// ---------------------------------------------------------------- CRLs

TEST(CrlListing, ComparesSerialContentOctetsOnly) {
  const Bytes revoked = test::serial_contents(pki().leaf_revoked);
  const Bytes leaf = test::serial_contents(pki().leaf);
  struct Case {
    const char* name;
    Bytes crl, serial;
    CrlListing expected;
  };
  const Case cases[] = {
      {"revoked serial in current CRL", pki().crl_revoked, revoked, CrlListing::kListed},
      {"revoked serial in CRL past its next update", pki().crl_revoked_stale, revoked, CrlListing::kListed},
      {"other serial", pki().crl_revoked, leaf, CrlListing::kNotListed},
      {"CRL without entries", pki().crl_fresh, revoked, CrlListing::kNotListed},
      {"stale CRL without entries", pki().crl_stale, revoked, CrlListing::kNotListed},
      {"serial with an extra leading zero", pki().crl_revoked, concat({Bytes{0x00}, revoked}),
       CrlListing::kNotListed},
      {"crafted CRL, second entry", crl_listing_serials({{0x05}, {0x01, 0x02}}), {0x01, 0x02},
       CrlListing::kListed},
      {"crafted CRL, prefix only", crl_listing_serials({{0x01, 0x02}}), {0x01}, CrlListing::kNotListed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(crl_listing(c.crl, c.serial), c.expected);
  }
}

TEST(CrlListing, OnlyOneWholeDerCertificateListDecodes) {
  const Bytes serial = test::serial_contents(pki().leaf_revoked);
  Bytes trailing = pki().crl_revoked;
  trailing.push_back(0x00);
  const Bytes truncated(pki().crl_revoked.begin(), pki().crl_revoked.end() - 1);
  // A revoked entry without its revocation date.
  der::Builder b;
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
  const std::pair<const char*, Bytes> cases[] = {
      {"PEM text", pki().crl_fresh_pem},
      {"trailing byte", trailing},
      {"truncated", truncated},
      {"a certificate", pki().leaf},
      {"entry without date", b.take()},
      {"empty", {}},
  };
  for (const auto& [name, crl] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(crl_listing(crl, serial), CrlListing::kUndecodable);
  }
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
Bytes uri(const std::string& text) { return tlv(0x86, as_bytes(text)); }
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
  const Bytes junk_point = concat({full_name({"http://junk/a.crl"}), Bytes{0x05, 0x00}});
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
      EXPECT_NE(ocsp_status(responses[i], cert_id_for(c.requested_for[i], pki().inter)), OcspStatus::kUnknown);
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
  EXPECT_EQ(responses, std::vector<Bytes>{kUnauthorized});
}

TEST(CollectCrls, EveryDistributionPointOfEveryCertificateInOrder) {
  const std::string& base = pki().base;
  ServedNetwork network;
  network.bodies[base + "/static/crl-fresh.der"] = pki().crl_fresh;
  network.bodies[base + "/static/crl-fresh.pem"] = pki().crl_fresh_pem;  // kept although not DER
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
  EXPECT_EQ(test::to_hex(ByteView(*long_form).first(9)), "3081cea081cb3081c8");
  EXPECT_EQ(long_form->size(), 209u);
}

TEST(RevocationArchival, OcspRequestsFirstThenCrlDownloads) {
  const std::string& base = pki().base;
  ServedNetwork network = responding_network();
  network.bodies[base + "/static/crl-fresh.der"] = pki().crl_fresh;
  const auto archival = build_revocation_archival({pki().leaf_urls, pki().inter, pki().root}, network.access());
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
  ASSERT_TRUE(one.read_element(der::kSequence, &response));
  EXPECT_TRUE(one.empty());
  EXPECT_EQ(ocsp_status(response, cert_id_for(pki().leaf_urls, pki().inter)), OcspStatus::kGood);

  // openssl reads the same structure.
  const std::string dir = test::make_temp_dir();
  test::write_file(dir + "/info.der", *archival);
  const auto parsed = test::run_command("openssl asn1parse -inform DER -in " + dir + "/info.der");
  test::run_command("rm -rf " + dir);
  EXPECT_EQ(parsed.exit_code, 0) << parsed.output;
  EXPECT_NE(parsed.output.find("cont [ 0 ]"), std::string::npos);
  EXPECT_NE(parsed.output.find("cont [ 1 ]"), std::string::npos);
}

TEST(RevocationArchival, NothingReachableGivesNothing) {
  ServedNetwork network;
  EXPECT_FALSE(build_revocation_archival({pki().leaf_urls, pki().inter, pki().root}, network.access()));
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
    size_t requests;
  };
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
      const std::vector<Bytes> chain = issuer_in_chain ? std::vector<Bytes>{pki().inter} : std::vector<Bytes>{};
      const auto result = crl_check(pki().leaf_revoked, chain, network.access());
      EXPECT_EQ(result.ok(), c.passes) << issuer_in_chain;
      if (!c.passes) EXPECT_EQ(result.message(), "signer certificate is REVOKED (CRL): listed in CRL");
      EXPECT_EQ(network.seen.size(), issuer_in_chain ? 1u : 2u);
    }
  }
  ServedNetwork none;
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
  const auto answer = test::openssl_ocsp_response(request, "-ndays 1");
  const auto forged = test::openssl_ocsp_response(
      request, "-ndays 1 -rsigner " + test::pki_path("forged-inter.pem") + " -rkey " + test::pki_path("forged-inter.key"));
  ASSERT_TRUE(answer && forged);
  const int64_t now = current_unix_time();
  const int64_t day = 86400;
  struct Case {
    const char* name;
    Bytes response, certificate, issuer;
    int64_t at;
    RevocationVerdict expected;
  };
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
