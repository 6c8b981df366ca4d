// The chain from a signer certificate to a certificate the caller trusts,
// built from the supplied certificates and, where those run out, from the
// issuer certificates named by each certificate's Authority Information
// Access caIssuers location.
//
// The walk finds issuers by Name (DER, byte for byte); once it reaches a
// trusted certificate, the path is checked by OpenSSL's verifier
// (verify_certificate_path): every signature with its issuer's key, every
// issuer's CA rights, validity periods only when asked.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "revocation/network_access.h"

namespace ovlix {

// At most this many certificates, the signer's included, are examined.
inline constexpr int kMaxChainCertificates = 16;

// A trusted-thumbprint entry in the form compared with thumbprints: lower
// case, without spaces and colons. "AB:CD", "ab cd" and "ABCD" all give
// "abcd".
std::string normalize_trusted_entry(std::string_view entry);

// The issuer certificate in a caIssuers download: the body itself when it
// is one certificate with the subject `issuer_name`, otherwise the first
// certificate with that subject in it read as a CMS (certificates-only
// PKCS#7 included). Nothing when neither holds one.
std::optional<Bytes> issuer_from_download(ByteView body, ByteView issuer_name);

// Walks from `certificate` through its issuers until a certificate whose
// thumbprint is among `trusted_roots` (any form normalize_trusted_entry
// accepts), then verifies the path. Messages:
//   "chain root not trusted (root thumbprint {} not in the allowed list)"
//     (also when the path to a trusted certificate does not verify; the
//     thumbprint is then that of the certificate the verifier stopped at)
//   "cannot build chain to root: no AIA caIssuers URL on the certificate"
//   "fetch issuer via AIA ({}): {}" (URL, transport message)
//   "AIA did not return the expected issuer certificate"
//   "certificate chain loops"
//   "certificate chain too long"
// and the decoder's description when a certificate reached does not parse.
// `downloaded`, when given, receives the issuers fetched on the way.
Result<void> check_chain_to_trusted(ByteView certificate, const std::vector<Bytes>& chain,
                                    const std::vector<std::string>& trusted_roots,
                                    const NetworkAccess& network = curl_network(),
                                    bool check_times = false, std::vector<Bytes>* downloaded = nullptr);

}  // namespace ovlix
