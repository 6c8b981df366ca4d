/*
 * Decides whether a signer certificate is acceptable by running the checks chosen in the options
 * and returning at the first failure. Parsing runs regardless of the options; the validity period,
 * the path to trusted roots, the CRLs and the OCSP answer follow in that order. Issuers gathered
 * for the path are handed on to the CRL step.
 */
#include "revocation/signer_check.h"

#include "revocation/certificates.h"
#include "revocation/chain.h"
#include "revocation/crl.h"
#include "revocation/ocsp.h"
#include "revocation/unix_time.h"

namespace ovlix {

Result<void> check_validity_period(const X509* certificate, int64_t now) {
  const auto not_before = unix_time(X509_get0_notBefore(certificate));
  const auto not_after = unix_time(X509_get0_notAfter(certificate));
  if (!not_before || !not_after) return make_error("unreadable certificate validity period");
  // Both ends count as valid: for a period from 100 to 200, now = 100 and now = 200 pass, while 99
  // and 201 fail.
  if (now < *not_before) return make_error("signer certificate is not yet valid");
  if (*not_after < now) return make_error("signer certificate has EXPIRED");
  return {};
}

Result<void> verify_signer(ByteView certificate, const std::vector<Bytes>& chain,
                           const SignerCheckOptions& options, const NetworkAccess& network) {
  auto parsed = parse_certificate(certificate);
  if (!parsed.ok()) return with_prefix("parse signer cert", parsed.message());
  if (options.verify_expiry) {
    OVLIX_TRY(check_validity_period(parsed->x509.get(), current_unix_time()));
  }
  // Issuers downloaded for the chain also serve to check CRL signatures.
  std::vector<Bytes> known = chain;
  // Without trusted roots no path is checked, and known stays equal to chain.
  if (!options.trusted_roots.empty()) {
    OVLIX_TRY(check_chain_to_trusted(certificate, chain, options.trusted_roots, network, options.verify_expiry,
                                     &known));
  }
  // Has to follow the path check, which may add to known. The OCSP check looks for the issuer in
  // the caller's chain alone.
  if (options.verify_crl) OVLIX_TRY(crl_check(certificate, known, network));
  if (options.verify_ocsp) OVLIX_TRY(ocsp_check(certificate, chain, network));
  return {};
}

}  // namespace ovlix
