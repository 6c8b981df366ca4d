// Seconds since 1970-01-01 UTC: the clock, and the times that certificates
// and revocation answers carry.
#pragma once

#include <cstdint>
#include <optional>

#include <openssl/asn1.h>

namespace ovlix {

// Seconds since 1970-01-01 UTC by the system clock, 0 before that.
int64_t current_unix_time();

// Seconds since 1970-01-01 UTC of an ASN.1 time; nothing when it does not
// convert.
std::optional<int64_t> unix_time(const ASN1_TIME* time);

}  // namespace ovlix
