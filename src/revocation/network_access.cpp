/*
 * Builds one pair of fetch functions on first use and returns a reference that stays valid until
 * program exit; each passes its own freshness function.
 */
#include "revocation/network_access.h"

#include "http/http_fetcher.h"
#include "revocation/cache_freshness.h"

namespace ovlix {

const NetworkAccess& curl_network() {
  static const NetworkAccess network{
      [](const std::string& url) { return fetch_get(url, get_body_freshness); },
      [](const std::string& url, ByteView request) {
        return fetch_post(url, kOcspRequestType, request, std::nullopt, ocsp_body_freshness);
      }};
  return network;
}

}  // namespace ovlix
