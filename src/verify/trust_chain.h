// Certificate chains with OpenSSL's X509_verify_cert: from a signer or
// timestamp authority to the trust roots the caller gave, or to the
// system's store when none were given, at a chosen moment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "crypto/openssl_handles.h"

namespace ovlix::verify {

// Verification works throughout with the crypto module's OpenSSL handles
// and helpers, under these names.
using crypto::BioPtr;
using crypto::CrlPtr;
using crypto::OcspBasicPtr;
using crypto::OcspCertIdPtr;
using crypto::OcspResponsePtr;
using crypto::StoreCtxPtr;
using crypto::StorePtr;
using crypto::X509StackPtr;
using X509Handle = crypto::X509Ptr;
using crypto::certificate_der;
using crypto::copy_stack;
using crypto::name_text;
using crypto::openssl_reason;
using crypto::parse_certificate;
using crypto::read_only_bio;
using crypto::seconds_text;
using crypto::serial_text;
using crypto::time_seconds;
using crypto::time_text;

class TrustRoots {
 public:
  // PEM texts of trusted certificates; none means the system's store.
  // Message: "trust: no certificate in PEM text {n}" (1-based).
  static Result<TrustRoots> from_pems(const std::vector<std::string>& pems);

  // A fresh store holding the roots (stores keep verification state, so
  // each verification takes its own).
  StorePtr make_store() const;
  bool system_store() const { return roots_.empty(); }

 private:
  std::vector<Bytes> roots_;  // DER
};

struct ChainCheck {
  bool trusted = false;
  std::string error;                 // OpenSSL's reason when not trusted
  int error_code = 0;                // OpenSSL's X509_V_ERR_... when not trusted
  std::vector<X509Handle> chain;     // leaf first; as far as it was built
  std::vector<std::string> fetched;  // subjects of chain certificates fetched from caIssuers locations
  std::string fetch_problem;         // why a missing issuer could not be fetched
};

class IssuerDownloads;

enum class ChainPurpose { kSigning, kTimestamping, kOcspSigning };

// Verifies `leaf` at `moment` (seconds since 1970) with the certificates of
// `untrusted` as intermediates.
ChainCheck check_chain(const TrustRoots& roots, X509* leaf, STACK_OF(X509)* untrusted, int64_t moment,
                       ChainPurpose purpose);

// check_chain; with `downloads` (verification online), a chain that stops
// because an issuer is missing is tried again with that issuer fetched
// from the caIssuers location of the certificate it stopped at, and with
// every issuer fetched before, until it is trusted, fails for another
// reason, or nothing more can be fetched.
ChainCheck check_chain_fetching(const TrustRoots& roots, X509* leaf, STACK_OF(X509)* untrusted, int64_t moment,
                                ChainPurpose purpose, IssuerDownloads* downloads);

}  // namespace ovlix::verify
