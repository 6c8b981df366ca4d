// The HTTP fetcher: GET and POST requests, each run by the external curl
// program, with the process-wide response cache in front while fast signing
// is on.
//
// The HTTP status is not examined: any non-empty output of a curl that
// exits with 0 is the body (an error page included), and the caller's
// parser judges it. Nothing is retried here. A failure while reading curl's
// output throws (an internal failure for the calling export).
//
// curl reads no user configuration file, speaks only HTTP and HTTPS (also
// after a redirect), and its own error text ends our failure messages, in
// parentheses: "curl GET failed for URL (curl: (7) Failed to connect ...)".
// A body larger than kMaxResponseBytes is refused while it is being read:
// "response from {} is larger than {} bytes".
#pragma once

#include <optional>
#include <string>

#include "base/bytes.h"
#include "base/result.h"
#include "http/response_cache.h"

namespace ovlix {

// The content type of OCSP requests.
inline constexpr const char* kOcspRequestType = "application/ocsp-request";

// The largest response body taken (CRLs of big authorities run to tens of
// megabytes).
inline constexpr size_t kMaxResponseBytes = 64u * 1024 * 1024;

// GET `url`. With a cache rule, cached while fast signing is on, for as
// long as the rule says. Messages: "spawn curl: {}",
// "curl GET failed for {}" (the URL; non-zero exit or no output).
Result<Bytes> fetch_get(const std::string& url, BodyFreshness cache_rule = nullptr);

// POST `body` to `url` with the given content type. `auth` is
// "user:password" for HTTP basic authentication; it never appears on a
// command line. With a cache rule, cached (under the whole request) while
// fast signing is on, for as long as the rule says.
// Messages: "spawn curl: {}", "write: {}", "curl: {}",
// "curl POST failed for {}", "empty response from {}" (the URL).
Result<Bytes> fetch_post(const std::string& url, const std::string& content_type, ByteView body,
                         const std::optional<std::string>& auth, BodyFreshness cache_rule = nullptr);

}  // namespace ovlix
