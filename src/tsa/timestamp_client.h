// The RFC 3161 time-stamp client: sends a SHA-256 digest to a timestamp
// authority over HTTP and returns the TimeStampToken it answers with.
//
// The token's signature and certificates are not checked here; its message
// imprint is: a token for another digest is refused, so that a signature
// never carries a timestamp over something else.
#pragma once

#include <optional>
#include <string>

#include "base/bytes.h"
#include "base/result.h"

namespace ovlix {

// The authorities used when the caller names none, and after a failure.
struct TimestampAuthorities {
  std::string default_url;
  std::string fallback_url;
};
TimestampAuthorities timestamp_authorities();

// The DER TimeStampReq for a 32-byte SHA-256 digest: version 1, the
// message imprint (SHA-256, parameters absent), certReq TRUE, no policy,
// no nonce, no extensions; 57 bytes. Message: "req der: {}".
Result<Bytes> timestamp_request_der(ByteView digest);

// One exchange with the authority at `url` (`auth`: "user:password" for
// basic authentication). Returns the DER of the TimeStampToken ContentInfo
// exactly as sent. Messages: those of fetch_post, unchanged; "resp der: {}";
// "TSA returned no token (status not granted)";
// "TSA token unreadable: {}"; "TSA token imprint does not match the request".
Result<Bytes> request_timestamp(const std::string& url, const std::optional<std::string>& auth,
                                ByteView digest);

// The token of a TimeStampResp body, checked against the digest that was
// sent. Messages: the last four of request_timestamp.
Result<Bytes> token_from_response(ByteView body, ByteView digest);

// request_timestamp at `url` (the default authority when absent) with
// `auth`; when that fails, `use_fallback` is true and the URL is not the
// fallback authority's, once more at the fallback authority without
// credentials. Both failing: "{}; fallback: {}" with the two messages.
Result<Bytes> timestamp_with_fallback(const std::optional<std::string>& url,
                                      const std::optional<std::string>& auth, ByteView digest,
                                      bool use_fallback = true);

}  // namespace ovlix
