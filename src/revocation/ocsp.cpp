#include "revocation/ocsp.h"

#include "revocation/checked_answers.h"
#include "revocation/signer_check.h"

#include <algorithm>
#include <array>

#include "cms/certificate.h"
#include "crypto/openssl_support.h"
#include "der/der.h"
#include "revocation/certificates.h"
#include "revocation/service_locations.h"

namespace ovlix {
namespace {

using der::Reader;

constexpr char kSha1[] = "1.3.14.3.2.26";

// DER of the OID id-pkix-ocsp-basic (1.3.6.1.5.5.7.48.1.1), tag and length
// included.
constexpr std::array<uint8_t, 11> kBasicResponseOid = {0x06, 0x09, 0x2B, 0x06, 0x01, 0x05,
                                                       0x05, 0x07, 0x30, 0x01, 0x01};

// The subjectPublicKey bits of a SubjectPublicKeyInfo, after the
// unused-bits octet.
std::optional<ByteView> public_key_bits(ByteView public_key_info) {
  Reader outer(public_key_info), info;
  ByteView bits;
  if (!outer.read(der::kSequence, &info) || !info.skip(der::kSequence) ||
      !info.read(der::kBitString, &bits) || bits.empty()) {
    return std::nullopt;
  }
  return bits.subspan(1);
}

// Appends to `out` the whole elements of a certs field's value
// ([0] EXPLICIT SEQUENCE OF Certificate); false when the scan must end.
bool take_certificates(ByteView certs_field, std::vector<Bytes>& out) {
  Reader field(certs_field);
  ByteView sequence;
  if (!field.read_any(nullptr, &sequence) || sequence.empty()) return false;
  Reader list(sequence);
  while (list.size() >= 2) {
    ByteView whole;
    if (!list.read_any(nullptr, nullptr, &whole)) return false;
    out.push_back(to_bytes(whole));
  }
  return true;
}

}  // namespace

Result<Bytes> ocsp_cert_id(ByteView certificate, ByteView issuer) {
  OVLIX_TRY(parse_certificate(certificate));
  OVLIX_TRY(parse_certificate(issuer));
  const auto subject_fields = certificate_fields(certificate);
  const auto issuer_fields = certificate_fields(issuer);
  if (!subject_fields || !issuer_fields) return make_error("malformed certificate structure");
  const auto key_bits = public_key_bits(issuer_fields->public_key);
  if (!key_bits) return make_error("malformed issuer public key");

  const Bytes name_hash = crypto::digest(crypto::DigestKind::kSha1, issuer_fields->subject);
  const Bytes key_hash = crypto::digest(crypto::DigestKind::kSha1, *key_bits);
  der::Builder builder;
  builder.add_sequence([&](der::Builder& id) {
    id.add_sequence([](der::Builder& algorithm) {
      algorithm.add_oid(kSha1);
      algorithm.add_null();
    });
    id.add_octet_string(name_hash);
    id.add_octet_string(key_hash);
    id.add_raw(subject_fields->serial);
  });
  return builder.take();
}

Bytes ocsp_request_for_cert_id(ByteView cert_id) {
  der::Builder builder;
  builder.add_sequence([&](der::Builder& request) {           // OCSPRequest
    request.add_sequence([&](der::Builder& tbs) {              // TBSRequest
      tbs.add_sequence([&](der::Builder& list) {               // requestList
        list.add_sequence([&](der::Builder& single) {          // Request
          single.add_raw(cert_id);
        });
      });
    });
  });
  return builder.take();
}

Result<Bytes> ocsp_request(ByteView certificate, ByteView issuer) {
  OVLIX_TRY_ASSIGN(const Bytes cert_id, ocsp_cert_id(certificate, issuer));
  return ocsp_request_for_cert_id(cert_id);
}

OcspStatus ocsp_status(ByteView response, ByteView cert_id) {
  if (cert_id.empty()) return OcspStatus::kUnknown;
  const auto at = std::search(response.begin(), response.end(), cert_id.begin(), cert_id.end());
  if (at == response.end()) return OcspStatus::kUnknown;
  const size_t after = static_cast<size_t>(at - response.begin()) + cert_id.size();
  if (after >= response.size()) return OcspStatus::kUnknown;
  if (response[after] == 0xA1) return OcspStatus::kRevoked;
  if (response[after] == 0x80) return OcspStatus::kGood;
  return OcspStatus::kUnknown;
}

std::optional<Bytes> fetch_ocsp(ByteView certificate, ByteView issuer, const NetworkAccess& network) {
  const auto url = ocsp_url(certificate);
  if (!url) return std::nullopt;
  auto request = ocsp_request(certificate, issuer);
  if (!request.ok()) return std::nullopt;
  auto response = network.post_ocsp(*url, *request);
  if (!response.ok()) return std::nullopt;
  return std::move(response).value();
}

std::vector<Bytes> ocsp_response_certificates(ByteView response) {
  std::vector<Bytes> certificates;
  const auto oid = std::search(response.begin(), response.end(), kBasicResponseOid.begin(),
                               kBasicResponseOid.end());
  if (oid == response.end()) return certificates;
  const auto octet_string = std::find(oid + kBasicResponseOid.size(), response.end(), der::kOctetString);
  if (octet_string == response.end()) return certificates;

  Reader wrapper(response.subspan(static_cast<size_t>(octet_string - response.begin())));
  ByteView basic_encoding, basic_fields;
  if (!wrapper.read_any(nullptr, &basic_encoding)) return certificates;
  Reader basic(basic_encoding);
  if (!basic.read_any(nullptr, &basic_fields)) return certificates;

  // BasicOCSPResponse: tbsResponseData, signatureAlgorithm, signature,
  // certs [0] EXPLICIT SEQUENCE OF Certificate OPTIONAL.
  Reader fields(basic_fields);
  while (fields.size() >= 2) {
    uint8_t tag = 0;
    ByteView value;
    if (!fields.read_any(&tag, &value)) break;
    if (tag == der::context_constructed(0) && value.size() >= 2 &&
        !take_certificates(value, certificates)) {
      break;
    }
  }
  return certificates;
}

Result<void> ocsp_check(ByteView certificate, const std::vector<Bytes>& chain,
                        const NetworkAccess& network) {
  const auto issuer = find_issuer(certificate, chain);
  if (!issuer) return {};
  const auto url = ocsp_url(certificate);
  if (!url) return {};
  OVLIX_TRY_ASSIGN(const Bytes cert_id, ocsp_cert_id(certificate, *issuer));
  auto response = network.post_ocsp(*url, ocsp_request_for_cert_id(cert_id));
  if (!response.ok()) return {};
  // Only a sound answer counts (status, signature, times); any other is
  // treated as no answer.
  const CheckedAnswer answer = check_ocsp_response(*response, certificate, *issuer, current_unix_time());
  if (answer.verdict == RevocationVerdict::kRevoked) return make_error("signer certificate is REVOKED (OCSP)");
  return {};
}

}  // namespace ovlix
