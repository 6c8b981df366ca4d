// A read-only view of the fields of a DER X.509 certificate that CMS
// building needs, each as the exact bytes found in the certificate.
#pragma once

#include <optional>

#include "base/bytes.h"

namespace ovlix {

struct CertificateFields {
  ByteView issuer;        // the whole issuer Name element
  ByteView serial;        // the whole serialNumber INTEGER element
  ByteView subject;       // the whole subject Name element
  ByteView public_key;    // the whole SubjectPublicKeyInfo element
};

// Walks the outer structure of a certificate; nothing when `der` is not a
// single well-formed Certificate SEQUENCE. The views point into `der`.
std::optional<CertificateFields> certificate_fields(ByteView der);

}  // namespace ovlix
