// What one OCSP answer or CRL says about one certificate, read by OpenSSL
// the same way for the checks before signing and for verification. An
// answer is read only once it is shown to be about the certificate and
// to come from its issuer or from a responder the issuer delegated; which
// moment it must speak for is the caller's rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <openssl/x509.h>

#include "base/bytes.h"

namespace ovlix {

// How far the clocks of a responder or a CRL issuer may be off from ours.
inline constexpr int64_t kRevocationClockSkewSeconds = 300;

enum class AnswerStatus { kGood, kRevoked, kUnknown };

struct AnswerReading {
  AnswerStatus status = AnswerStatus::kUnknown;
  bool on_hold = false;     // revoked with the reason certificateHold
  int64_t revoked_at = 0;   // seconds since 1970, when revoked
  std::optional<int64_t> this_update;  // nothing when it does not convert
  std::optional<int64_t> next_update;  // nothing when absent
};

enum class AnswerFault {
  kNone,
  kUnreadable,          // not an answer OpenSSL reads, or not a successful basic one
  kAboutAnother,        // nothing in it about this certificate (or, for a CRL, its issuer)
  kWronglySigned,       // not signed by the issuer or a responder it delegated
};

struct ReadAnswer {
  std::optional<AnswerReading> reading;  // set exactly when fault is kNone
  AnswerFault fault = AnswerFault::kNone;
  std::string reason;                    // why, when there is a fault
};

// An OCSP response (the DER element at the start of `response`): status
// successful, a basic response, a single response for the certificate's
// CertID with SHA-1 or SHA-256 (OCSP_resp_find_status), then
// OCSP_basic_verify with `untrusted` as helpers and the responder's
// certificate path checked against `trusted` at the answer's thisUpdate
// (the store's time is set to it). The responder must be the issuer or a
// certificate it issued for OCSP signing. A wrongly signed answer's reason
// is OpenSSL's.
ReadAnswer read_ocsp_answer(ByteView response, X509* certificate, X509* issuer, X509_STORE* trusted,
                            STACK_OF(X509)* untrusted);

// A CRL as parse_crl reads it (PEM text too with `pem_text`): issued under
// the certificate's issuer Name, signed with `issuer`'s key
// (X509_CRL_verify); then whether it lists the certificate
// (X509_CRL_get0_by_cert), when and why.
ReadAnswer read_crl_answer(ByteView crl, X509* certificate, X509* issuer, bool pem_text);

}  // namespace ovlix
