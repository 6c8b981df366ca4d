// Gathering revocation data for embedding: the OCSP responses and CRLs of a
// list of certificates, and the Adobe revocation-information structure that
// carries them inside a CMS.
//
// Gathering is best effort and never fails: what cannot be fetched is left
// out, and what is fetched is kept exactly as received, without parsing.
// Requests are made one after another, in list order.
#pragma once

#include <optional>
#include <vector>

#include "base/bytes.h"
#include "revocation/network_access.h"

namespace ovlix {

// For each certificate in order, with its issuer found among the same list
// (find_issuer) and that issuer not the certificate itself: the answer of
// its OCSP responder, when there is one (fetch_ocsp).
std::vector<Bytes> collect_ocsp_responses(const std::vector<Bytes>& certificates,
                                          const NetworkAccess& network = curl_network());

// For each certificate in order, the body of every one of its CRL
// distribution points (crl_urls) that downloads.
std::vector<Bytes> collect_crls(const std::vector<Bytes>& certificates,
                                const NetworkAccess& network = curl_network());

// The DER revocation-information structure (the value of the attribute
// 1.2.840.113583.1.1.8):
//   SEQUENCE { [0] EXPLICIT SEQUENCE { CRL bodies... }     when there are CRLs
//              [1] EXPLICIT SEQUENCE { OCSP bodies... } }  when there are responses
// The bodies are copied in as they are. Nothing when both lists are empty.
std::optional<Bytes> revocation_archival_der(const std::vector<Bytes>& crls,
                                             const std::vector<Bytes>& ocsp_responses);

// collect_ocsp_responses, then collect_crls, over `certificates`, assembled
// by revocation_archival_der.
std::optional<Bytes> build_revocation_archival(const std::vector<Bytes>& certificates,
                                               const NetworkAccess& network = curl_network());

}  // namespace ovlix
