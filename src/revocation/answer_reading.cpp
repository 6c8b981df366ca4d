/*
 * Turns an OCSP response or a CRL into an AnswerReading for one certificate, or into a fault with
 * its reason. Both readers go through the same stages: decode, match to the certificate, check the
 * signature, then fill in status and times. Nothing from an answer reaches the caller before its
 * signature has verified. Whether the times are recent enough is not decided here; they are only
 * passed on.
 */
#include "revocation/answer_reading.h"

#include <ctime>

#include <openssl/err.h>
#include <openssl/ocsp.h>
#include <openssl/x509v3.h>

#include "crypto/openssl_handles.h"
#include "crypto/openssl_support.h"
#include "revocation/crl.h"
#include "revocation/ocsp.h"
#include "revocation/unix_time.h"

namespace ovlix {
namespace {

// The reason is built before this body runs, so a caller can take its text from OpenSSL's error
// queue and the queue is still emptied afterwards.
ReadAnswer fault(AnswerFault kind, std::string reason) {
  ERR_clear_error();
  return ReadAnswer{std::nullopt, kind, std::move(reason)};
}

std::optional<int64_t> optional_time(const ASN1_TIME* time) {
  if (time == nullptr) return std::nullopt;
  return unix_time(time);
}

}  // namespace

ReadAnswer read_ocsp_answer(ByteView response, X509* certificate, X509* issuer, X509_STORE* trusted,
                            STACK_OF(X509)* untrusted) {
  crypto::CryptoScope scope;
  std::string unreadable;
  const crypto::OcspBasicPtr basic = basic_response(response, &unreadable);
  if (!basic) return fault(AnswerFault::kUnreadable, unreadable);

  int status = -1, reason = -1;
  // These will point into the basic response, so they must not be freed and hold only as long as
  // basic does.
  ASN1_GENERALIZEDTIME *revoked = nullptr, *this_update = nullptr, *next_update = nullptr;
  bool found = false;
  // A CertID holds hashes of the issuer's name and key, and the responder picks the algorithm.
  // Each one is tried until an entry matches.
  for (const EVP_MD* md : {EVP_sha1(), EVP_sha256()}) {
    crypto::OcspCertIdPtr id(OCSP_cert_to_id(md, certificate, issuer));
    if (id && OCSP_resp_find_status(basic.get(), id.get(), &status, &reason, &revoked, &this_update,
                                    &next_update) == 1) {
      found = true;
      break;
    }
  }
  if (!found) return fault(AnswerFault::kAboutAnother, "no answer for this certificate");

  // The responder's certificate is judged when the answer was made.
  AnswerReading reading;
  reading.this_update = unix_time(this_update);
  reading.next_update = optional_time(next_update);
  // The time must be set before the verify call, which takes it from the store. It stays set on
  // the caller's store afterwards. A thisUpdate that does not convert gives 0, the start of 1970.
  X509_VERIFY_PARAM_set_time(X509_STORE_get0_param(trusted), static_cast<time_t>(reading.this_update.value_or(0)));
  if (OCSP_basic_verify(basic.get(), untrusted, trusted, 0) != 1) {
    return fault(AnswerFault::kWronglySigned, crypto::take_openssl_error("bad signature"));
  }
  // Any other status leaves the default kUnknown in place.
  if (status == V_OCSP_CERTSTATUS_GOOD) reading.status = AnswerStatus::kGood;
  if (status == V_OCSP_CERTSTATUS_REVOKED) reading.status = AnswerStatus::kRevoked;
  if (revoked != nullptr) reading.revoked_at = unix_time(revoked).value_or(0);
  reading.on_hold = reason == OCSP_REVOKED_STATUS_CERTIFICATEHOLD;
  ERR_clear_error();
  return ReadAnswer{reading, AnswerFault::kNone, ""};
}

ReadAnswer read_crl_answer(ByteView crl, X509* certificate, X509* issuer, bool pem_text) {
  crypto::CryptoScope scope;
  const crypto::CrlPtr list = parse_crl(crl, pem_text);
  if (!list) return fault(AnswerFault::kUnreadable, "not a CRL");
  if (X509_NAME_cmp(X509_CRL_get_issuer(list.get()), X509_get_issuer_name(certificate)) != 0) {
    return fault(AnswerFault::kAboutAnother, "the CRL is not issued by the certificate's issuer");
  }
  EVP_PKEY* key = X509_get0_pubkey(issuer);
  if (key == nullptr || X509_CRL_verify(list.get(), key) != 1) {
    return fault(AnswerFault::kWronglySigned, "CRL not signed by the issuer");
  }
  AnswerReading reading;
  // A CRL lists revoked certificates only, so good is the starting point and an entry overrides
  // it.
  reading.status = AnswerStatus::kGood;
  reading.this_update = unix_time(X509_CRL_get0_lastUpdate(list.get()));
  reading.next_update = optional_time(X509_CRL_get0_nextUpdate(list.get()));
  X509_REVOKED* entry = nullptr;
  // OpenSSL returns 2 for an entry with the reason removeFromCRL; comparing with 1 leaves such a
  // certificate good.
  if (X509_CRL_get0_by_cert(list.get(), &entry, certificate) == 1) {
    reading.status = AnswerStatus::kRevoked;
    reading.revoked_at = unix_time(X509_REVOKED_get0_revocationDate(entry)).value_or(0);
    // The decoded extension is a new object that has to be freed here. An entry without a reason
    // gives null and on_hold stays false.
    if (auto* why = static_cast<ASN1_ENUMERATED*>(X509_REVOKED_get_ext_d2i(entry, NID_crl_reason, nullptr, nullptr))) {
      reading.on_hold = ASN1_ENUMERATED_get(why) == CRL_REASON_CERTIFICATE_HOLD;
      ASN1_ENUMERATED_free(why);
    }
  }
  ERR_clear_error();
  return ReadAnswer{reading, AnswerFault::kNone, ""};
}

}  // namespace ovlix
