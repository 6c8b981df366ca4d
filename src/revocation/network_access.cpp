#include "revocation/network_access.h"

#include "http/http_fetcher.h"

namespace ovlix {

const NetworkAccess& curl_network() {
  static const NetworkAccess network{
      [](const std::string& url) { return fetch_get(url); },
      [](const std::string& url, ByteView request) {
        return fetch_post(url, kOcspRequestType, request, std::nullopt);
      }};
  return network;
}

}  // namespace ovlix
