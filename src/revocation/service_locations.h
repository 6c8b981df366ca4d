// Where a certificate says its revocation services and its issuer are: the
// CRL distribution points extension and the Authority Information Access
// extension. Only URIs of at least four bytes that begin with "http" (so
// "https" too) count; everything else in these extensions is ignored.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "revocation/certificates.h"

namespace ovlix {

// Every HTTP URI among the fullNames of every distribution point of every
// CRL distribution points extension (2.5.29.31), in order of appearance.
// An extension that does not decode contributes nothing; relative names,
// reasons and CRL issuers are ignored.
std::vector<std::string> crl_urls(const X509* certificate);
std::vector<std::string> crl_urls(const ParsedCertificate& certificate);
// The same for DER bytes; empty when they do not parse.
std::vector<std::string> crl_urls(ByteView certificate);

// Every HTTP URI of an Authority Information Access description with the
// method id-ad-ocsp (1.3.6.1.5.5.7.48.1) in the first such extension, in
// order; none when the extension does not decode.
std::vector<std::string> ocsp_urls(const X509* certificate);

// The first of ocsp_urls; nothing when there is none.
std::optional<std::string> ocsp_url(const ParsedCertificate& certificate);
std::optional<std::string> ocsp_url(ByteView certificate);

// The same for the method id-ad-caIssuers (1.3.6.1.5.5.7.48.2).
std::optional<std::string> ca_issuers_url(const ParsedCertificate& certificate);

}  // namespace ovlix
