// The two kinds of request that revocation checking and chain building make.
// Normally they go through the curl transport and its response cache; the
// functions that make requests also take them as a parameter, so that their
// decisions can be exercised over bytes that are handed in directly.
#pragma once

#include <functional>
#include <string>

#include "base/bytes.h"
#include "base/result.h"

namespace ovlix {

struct NetworkAccess {
  // GET of a CRL or an issuer certificate.
  std::function<Result<Bytes>(const std::string& url)> get;
  // POST of a DER OCSP request ("application/ocsp-request", no credentials).
  std::function<Result<Bytes>(const std::string& url, ByteView request)> post_ocsp;
};

// fetch_get and fetch_post.
const NetworkAccess& curl_network();

}  // namespace ovlix
