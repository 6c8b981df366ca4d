// CRLs (RFC 5280): reading one, and the CRL check of the signer
// certificate.
#pragma once

#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "crypto/openssl_handles.h"
#include "revocation/network_access.h"

namespace ovlix {

// A CRL as OpenSSL decodes it: exactly one DER CertificateList spanning
// `body`; with `pem_text`, also PEM text holding an "X509 CRL" block.
// Nothing when it is neither.
crypto::CrlPtr parse_crl(ByteView body, bool pem_text);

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
