// OCSP (RFC 6960): the request for one certificate, reading a response,
// the certificates a response carries, and the check of the signer
// certificate.
//
// Requests carry no nonce, so the same certificate and issuer always give
// the same bytes (which lets the response cache serve repeated requests).
// They are built with our DER module; responses are decoded by OpenSSL.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "crypto/openssl_handles.h"
#include "revocation/network_access.h"

namespace ovlix {

// The DER CertID of `certificate` issued by `issuer`: SHA-1 (parameters
// NULL), the SHA-1 of the issuer's subject Name DER, the SHA-1 of the
// issuer's subjectPublicKey bits (without the unused-bits octet), and the
// certificate's serialNumber as found. A certificate that does not parse
// gives the decoder's description.
Result<Bytes> ocsp_cert_id(ByteView certificate, ByteView issuer);

// OCSPRequest { TBSRequest { requestList { Request { cert_id } } } } and
// nothing else: no version, requestor, extensions or signature.
Bytes ocsp_request_for_cert_id(ByteView cert_id);

// ocsp_request_for_cert_id(ocsp_cert_id(certificate, issuer)).
Result<Bytes> ocsp_request(ByteView certificate, ByteView issuer);

// The BasicOCSPResponse of `response` (the DER OCSPResponse at its start)
// when its status is successful and it carries one; otherwise nothing,
// with the reason in `why` when given.
crypto::OcspBasicPtr basic_response(ByteView response, std::string* why = nullptr);

// The response of the certificate's OCSP responder (its ocsp_url) to the
// request for it and `issuer`, exactly as received; nothing when there is
// no responder, either certificate does not parse, or the request fails.
std::optional<Bytes> fetch_ocsp(ByteView certificate, ByteView issuer,
                                const NetworkAccess& network = curl_network());

// The certificates in the certs field of a response's BasicOCSPResponse
// (OCSP_resp_get0_certs), each re-encoded as DER, in order; none when
// basic_response has no answer.
std::vector<Bytes> ocsp_response_certificates(ByteView response);

// The OCSP check of the signer: with the signer's issuer found among
// `chain` and an OCSP URL on the signer, asks the responder and fails with
// "signer certificate is REVOKED (OCSP)" when a sound answer
// (check_ocsp_response) says revoked. Everything else passes: no issuer,
// no URL, a failed request, an answer that fails the checks, good or
// unknown status.
Result<void> ocsp_check(ByteView certificate, const std::vector<Bytes>& chain,
                        const NetworkAccess& network = curl_network());

}  // namespace ovlix
