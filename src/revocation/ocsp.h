// OCSP (RFC 6960): the request for one certificate, the status that a
// response gives it, the certificates a response carries, and the check of
// the signer certificate.
//
// Requests carry no nonce, so the same certificate and issuer always give
// the same bytes (which lets the response cache serve repeated requests).
// Responses are read by small byte-level rules, never decoded as a whole:
// their status, signature and times are not judged here.
#pragma once

#include <optional>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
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

enum class OcspStatus { kGood, kRevoked, kUnknown };

// The status that `response` gives the certificate of `cert_id`, judged by
// the octet right after the first occurrence of the CertID bytes: A1
// (revoked [1]) or 80 (good [0]); anything else, or no occurrence, is
// unknown.
OcspStatus ocsp_status(ByteView response, ByteView cert_id);

// The response of the certificate's OCSP responder (its ocsp_url) to the
// request for it and `issuer`, exactly as received; nothing when there is
// no responder, either certificate does not parse, or the request fails.
std::optional<Bytes> fetch_ocsp(ByteView certificate, ByteView issuer,
                                const NetworkAccess& network = curl_network());

// The certificates carried in the certs field of a response's
// BasicOCSPResponse, each as its whole DER element, in order. A tolerant
// scan over the bytes: the first id-pkix-ocsp-basic OID, the first OCTET
// STRING after it, then the fields of the SEQUENCE inside; any
// inconsistency ends the scan with what was found so far.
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
