// The checks made on the signer certificate before signing: validity
// period, chain to a trusted certificate, CRL and OCSP, in that order; the
// first failure is the signing call's error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <openssl/x509.h>

#include "base/bytes.h"
#include "base/result.h"
#include "revocation/network_access.h"
#include "revocation/unix_time.h"

namespace ovlix {

struct SignerCheckOptions {
  // Thumbprints (SHA-1 of the DER, hexadecimal; case, spaces and colons do
  // not matter) of the certificates the caller trusts; empty switches the
  // chain check off.
  std::vector<std::string> trusted_roots;
  bool verify_expiry = false;
  bool verify_crl = false;
  bool verify_ocsp = false;
};

// The validity period at `now` (seconds since 1970-01-01 UTC), both bounds
// inclusive: "signer certificate is not yet valid" before notBefore,
// "signer certificate has EXPIRED" after notAfter.
Result<void> check_validity_period(const X509* certificate, int64_t now);

// Runs, in order and stopping at the first failure: parsing `certificate`
// ("parse signer cert: {}"); the validity period when verify_expiry; the
// chain check when trusted_roots is not empty (check_chain_to_trusted, which
// may download issuers); the CRL check when verify_crl; the OCSP check,
// with the issuer looked for in `chain` only, when verify_ocsp.
// `certificate` and `chain` are those of the signer's Credentials.
Result<void> verify_signer(ByteView certificate, const std::vector<Bytes>& chain,
                           const SignerCheckOptions& options,
                           const NetworkAccess& network = curl_network());

}  // namespace ovlix
