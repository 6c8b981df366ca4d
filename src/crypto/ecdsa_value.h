// ECDSA signature values in their two forms: the DER ECDSA-Sig-Value that
// OpenSSL and CMS's ecdsa-with-SHA* use, and the raw r||s that PKCS#11
// tokens, key services and the plain-ECDSA identifiers (BSI TR-03111) use.
#pragma once

#include <optional>

#include "base/bytes.h"

namespace ovlix::crypto {

// The DER ECDSA-Sig-Value of `raw` (r then s, each half as long); nothing
// when `raw` is empty, of odd length, or OpenSSL cannot encode it.
std::optional<Bytes> ecdsa_der_from_raw(ByteView raw);

}  // namespace ovlix::crypto
