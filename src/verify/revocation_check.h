// The revocation status of each certificate of a chain, from the OCSP
// answers and CRLs the document carries (its security store and the
// signature's revocation attribute) and, when asked, from the services the
// certificates name. Answers are read by the shared revocation reader
// (revocation/answer_reading.h) before they count:
// an OCSP answer must be successful and signed by the issuer or its
// delegated responder (OCSP_basic_verify), a CRL signed by the issuer
// (X509_CRL_verify). An answer must also speak for the validation time:
// one whose next update passed before it is stale (an answer made after it
// counts). An answer that fails these checks counts as none, and
// `rejected` says why; only a stale answer that lists the certificate as
// revoked at or before the validation time (not on hold) still counts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "crypto/openssl_handles.h"
#include "verify/trust_chain.h"

namespace ovlix::verify {

struct RevocationMaterial {
  std::vector<Bytes> crls;
  std::vector<Bytes> ocsp_responses;
};

struct CertificateStatus {
  std::string subject;
  // "good", "revoked", "unknown" (no usable answer) or "not_checked" (the
  // certificate names no revocation service, or carries OCSP no-check, and
  // no answer was found).
  std::string status;
  std::string source;       // "ocsp", "crl" or ""
  bool from_document = false;  // the answer came from the file, not from the network
  std::string revoked_at;   // when revoked
  std::string rejected;     // why answers found for it were set aside, if any were
};

// `chain` runs from the leaf to its anchor (which is not checked).
std::vector<CertificateStatus> check_revocation(const std::vector<X509Handle>& chain, const RevocationMaterial& in_document,
                                                const TrustRoots& roots, int64_t moment, bool online);

}  // namespace ovlix::verify
