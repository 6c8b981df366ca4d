/*
 * Builds OCSP requests, sends them and reads what comes back. A request starts as a CertID made
 * from a certificate and its issuer, is wrapped into an OCSPRequest and is posted to the
 * certificate's responder. Fetching hands back the received bytes unjudged, while the signer check
 * passes them to check_ocsp_response and fails on a revoked verdict. One shared decoder serves
 * code that needs to look inside a response.
 */
#include "revocation/ocsp.h"

#include <climits>

#include <openssl/err.h>
#include <openssl/ocsp.h>

#include "cms/certificate.h"
#include "crypto/openssl_support.h"
#include "der/der.h"
#include "revocation/certificates.h"
#include "revocation/checked_answers.h"
#include "revocation/service_locations.h"
#include "revocation/unix_time.h"

namespace ovlix {
namespace {

using der::Reader;

constexpr char kSha1[] = "1.3.14.3.2.26";

// The subjectPublicKey bits of a SubjectPublicKeyInfo, after the
// unused-bits octet.
std::optional<ByteView> public_key_bits(ByteView public_key_info) {
  Reader outer(public_key_info), info;
  ByteView bits;
  // The algorithm SEQUENCE is stepped over to reach the BIT STRING. An empty value is refused
  // because subspan(1) needs the unused-bits octet to be there: content 00 30 0A gives 30 0A.
  if (!outer.read(der::kSequence, &info) || !info.skip(der::kSequence) ||
      !info.read(der::kBitString, &bits) || bits.empty()) {
    return std::nullopt;
  }
  return bits.subspan(1);
}

}  // namespace

Result<Bytes> ocsp_cert_id(ByteView certificate, ByteView issuer) {
  // The parsed results are dropped: these two calls serve to return the decoder's own message. The
  // fields come from certificate_fields, which gives the encoded bytes that are hashed and copied
  // below.
  OVLIX_TRY(parse_certificate(certificate));
  OVLIX_TRY(parse_certificate(issuer));
  const auto subject_fields = certificate_fields(certificate);
  const auto issuer_fields = certificate_fields(issuer);
  if (!subject_fields || !issuer_fields) return make_error("malformed certificate structure");
  const auto key_bits = public_key_bits(issuer_fields->public_key);
  if (!key_bits) return make_error("malformed issuer public key");

  // The two hashes tell the responder which issuer is meant; no signature rests on them.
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
    // Copied with its tag and length instead of being rebuilt from a number, so an oddly padded
    // INTEGER stays as the certificate has it.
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

crypto::OcspBasicPtr basic_response(ByteView response, std::string* why) {
  // The failures below leave through this lambda. It empties OpenSSL's error queue, so that later
  // calls do not report a stale error, and returns a null pointer.
  auto fail = [&](std::string reason) {
    ERR_clear_error();
    if (why != nullptr) *why = std::move(reason);
    return crypto::OcspBasicPtr();
  };
  if (response.size() > static_cast<size_t>(LONG_MAX)) return fail("response too large");
  crypto::CryptoScope scope;
  const unsigned char* p = response.data();
  crypto::OcspResponsePtr parsed(d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(response.size())));
  // Unlike in parse_crl, the end position is not compared, so bytes after the OCSPResponse do not
  // make it fail.
  if (!parsed) return fail("not a DER OCSPResponse");
  const int status = OCSP_response_status(parsed.get());
  // An error status comes without a response body, so it is looked at before the basic response is
  // asked for. A responder that is busy gives the reason "response status trylater".
  if (status != OCSP_RESPONSE_STATUS_SUCCESSFUL) {
    return fail(std::string("response status ") + OCSP_response_status_str(status));
  }
  // get1 hands over an object that the caller owns, so it stays usable after parsed is freed on
  // return.
  crypto::OcspBasicPtr basic(OCSP_response_get1_basic(parsed.get()));
  if (!basic) return fail("no basic response");
  return basic;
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
  const crypto::OcspBasicPtr basic = basic_response(response);
  if (!basic) return certificates;
  const STACK_OF(X509)* certs = OCSP_resp_get0_certs(basic.get());
  // certs belongs to basic and is not freed here. It may be null, in which case sk_X509_num gives
  // -1 and the loop does not run.
  for (int i = 0; i < sk_X509_num(certs); ++i) {
    // Given a null pointer, i2d_X509 allocates the buffer itself, so each round has to free it. On
    // failure der stays null, and freeing null does nothing.
    unsigned char* der = nullptr;
    const int length = i2d_X509(sk_X509_value(certs, i), &der);
    if (length > 0) certificates.emplace_back(der, der + length);
    OPENSSL_free(der);
  }
  return certificates;
}

Result<void> ocsp_check(ByteView certificate, const std::vector<Bytes>& chain,
                        const NetworkAccess& network) {
  const auto issuer = find_issuer(certificate, chain);
  if (!issuer) return {};
  const auto url = ocsp_url(certificate);
  if (!url) return {};
  // A CertID that cannot be built is returned as an error, whereas a missing issuer, a missing URL
  // or a failed request passes.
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
