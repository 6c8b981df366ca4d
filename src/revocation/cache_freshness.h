// How long the response cache may serve a fetched revocation answer, from
// the next update the answer itself announces.
#pragma once

#include "base/bytes.h"
#include "http/response_cache.h"

namespace ovlix {

// Freshness of a GET body: a DER or PEM X.509 CRL is a revocation answer;
// anything else (an issuer certificate, say) is kept for good.
Freshness get_body_freshness(ByteView body);
// Freshness of an OCSP response body; always a revocation answer, whether
// or not it parses.
Freshness ocsp_body_freshness(ByteView body);

}  // namespace ovlix
