// CRLs (RFC 5280): whether one lists a serial number, and the CRL check of
// the signer certificate.
#pragma once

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
// downloaded in order until one decodes; that one decides. Fails with
// "signer certificate is REVOKED (CRL): listed in CRL" when it lists the
// signer's serial number; passes otherwise, and when no CRL could be
// downloaded and decoded.
Result<void> crl_check(ByteView certificate, const NetworkAccess& network = curl_network());

}  // namespace ovlix
