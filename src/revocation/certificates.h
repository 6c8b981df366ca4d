// What revocation checking and chain building need from a certificate: its
// Names as DER, its SHA-1 thumbprint, its extension values, and the issuer
// lookup by Name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"
#include "crypto/openssl_support.h"

namespace ovlix {

struct ParsedCertificate {
  crypto::X509Ptr x509;
  Bytes subject;  // DER of the subject Name
  Bytes issuer;   // DER of the issuer Name
};

// Parses exactly one DER certificate and encodes its two Names; otherwise
// a description of the fault.
Result<ParsedCertificate> parse_certificate(ByteView der);

// The certificate's thumbprint: SHA-1 of its DER bytes as 40 lower-case
// hexadecimal digits.
std::string thumbprint(ByteView der);

// The contents of the value OCTET STRING of every extension with the OID
// `dotted`, in certificate order.
std::vector<Bytes> extension_values(const X509* certificate, const char* dotted);
std::vector<Bytes> extension_values(const ParsedCertificate& certificate, const char* dotted);

// Index of the first candidate, in order, whose subject Name equals `name`
// (DER, byte for byte); candidates that do not parse are skipped.
std::optional<size_t> first_with_subject(const std::vector<Bytes>& candidates, ByteView name);

// A copy of the first candidate whose subject is the issuer Name of
// `certificate`; nothing when `certificate` does not parse or no candidate
// matches. A self-issued certificate present among the candidates is its
// own answer; callers that want a real issuer compare the two.
std::optional<Bytes> find_issuer(ByteView certificate, const std::vector<Bytes>& candidates);

}  // namespace ovlix
