// CRLs as a Document Security Store must hold them: DER CertificateLists.
// Distribution points sometimes serve PEM text, which validators cannot
// read from the store (one such stream makes the whole store unreadable).
#pragma once

#include <vector>

#include "base/bytes.h"

namespace ovlix {

// Each downloaded body in order: a DER CRL as it is, a PEM "X509 CRL" block
// as the DER inside it; anything else is left out.
std::vector<Bytes> crls_for_store(const std::vector<Bytes>& bodies);

}  // namespace ovlix
