// CRLs (RFC 5280): whether one lists a serial number, and the CRL check of
// the signer certificate.
#pragma once

#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "revocation/network_access.h"

namespace ovlix {

enum class CrlListing { kUndecodable, kListed, kNotListed };

// Decodes `crl` as exactly one DER CertificateList (tbsCertList with its
// optional version, nextUpdate, revokedCertificates and extensions, then
// signatureAlgorithm and signatureValue, nothing after) and tells whether a
// revoked entry's serial number has the content octets `serial`. Only the
// structure is decoded: issuer, signature and times are not judged.
CrlListing crl_listing(ByteView crl, ByteView serial);

// The CRL check of the signer: the CRLs of its distribution points are
// downloaded in order until one passes check_crl (signed by the signer's
// issuer, current); that one decides. The issuer is taken from `chain`,
// else downloaded from the signer's caIssuers location. Fails with
// "signer certificate is REVOKED (CRL): listed in CRL" when it lists the
// signer's serial number; passes otherwise, and when no sound CRL (or no
// issuer) could be had.
Result<void> crl_check(ByteView certificate, const std::vector<Bytes>& chain,
                       const NetworkAccess& network = curl_network());

}  // namespace ovlix
