// Checking an RFC 3161 timestamp token: its imprint over the stamped bytes
// (TimestampToken::stamps), the authority's signature over the token
// (CMS_verify) and the authority's chain to the trust roots.
#pragma once

#include <cstdint>
#include <string>

#include "base/bytes.h"
#include "verify/trust_chain.h"

namespace ovlix::verify {

struct TimestampCheck {
  bool imprint_matches = false;
  bool signature_valid = false;
  bool trusted = false;
  std::string problem;        // the first check that failed; "" when all passed
  int64_t time = 0;           // genTime, seconds since 1970
  std::string authority;      // subject of the authority's certificate
  std::vector<X509Handle> chain;
  std::vector<std::string> fetched;  // authority chain certificates fetched from caIssuers locations
  bool valid() const { return imprint_matches && signature_valid && trusted; }
};

// `token` is a DER ContentInfo (padding allowed after it); `stamped` the
// bytes it must stamp; `extra` certificates help to find the authority and
// its chain; the chain is checked at `moment`, with missing issuers
// fetched through `downloads` when given (check_chain_fetching).
TimestampCheck check_timestamp(ByteView token, const ByteParts& stamped, const TrustRoots& roots,
                               STACK_OF(X509)* extra, int64_t moment, IssuerDownloads* downloads = nullptr);

}  // namespace ovlix::verify
