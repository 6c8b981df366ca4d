// Checked reading of the things a signer check relies on, done by
// OpenSSL's verifiers: a certificate path to trusted certificates, an OCSP
// answer, a CRL. Usable by anything that validates signatures, not only
// by the checks before signing.
//
// An answer that fails a check is not an answer: the verdict is kNoAnswer
// with the reason, and the caller decides what no answer means.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "revocation/answer_reading.h"

namespace ovlix {

enum class RevocationVerdict {
  kGood,      // the answer is sound and says the certificate is not revoked
  kRevoked,   // the answer is sound and lists the certificate as revoked
  kNoAnswer,  // unreadable, wrongly signed, stale, or about another certificate
};

struct CheckedAnswer {
  RevocationVerdict verdict = RevocationVerdict::kNoAnswer;
  std::string reason;  // why it is no answer (or "revoked"/"good")
};

// An OCSP response about `certificate` issued by `issuer`, read by
// read_ocsp_answer with the issuer as the only trusted certificate (so the
// responder is the issuer itself or a responder it delegated: OCSPSigning
// usage, issued by it), and judged at `now` (seconds since 1970):
// thisUpdate/nextUpdate around now.
CheckedAnswer check_ocsp_response(ByteView response, ByteView certificate, ByteView issuer, int64_t now);

// A CRL (exactly one DER CertificateList) for `certificate` issued by
// `issuer`, read by read_crl_answer: issued under the issuer's Name, signed
// with its key; then thisUpdate not in the future and nextUpdate (when
// present) not past; then whether it lists the certificate.
CheckedAnswer check_crl(ByteView crl, ByteView certificate, ByteView issuer, int64_t now);

// Whether X509_verify_cert builds a path from `certificate` through
// `untrusted` to one of `trusted`, each signature checked with its
// issuer's key and each issuer's CA rights; a trusted certificate anywhere
// in the path ends it (X509_V_FLAG_PARTIAL_CHAIN), so a trusted
// intermediate or the signer itself suffices. Validity periods are checked
// only with `check_times`. Nothing when the path is sound; otherwise the
// certificate the verifier stopped at (DER) and its reason.
struct PathFailure {
  Bytes certificate;
  std::string reason;
};
std::optional<PathFailure> verify_certificate_path(ByteView certificate, const std::vector<Bytes>& untrusted,
                                                  const std::vector<Bytes>& trusted, bool check_times);

}  // namespace ovlix
