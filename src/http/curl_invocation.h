// The command lines given to curl. Kept apart from running it so that the
// exact arguments can be checked on their own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovlix::http {

struct CurlInvocation {
  // Everything after the program name.
  std::vector<std::string> arguments;
  // curl configuration text holding the basic-authentication credentials;
  // read by curl from an inherited pipe ("-K /dev/fd/3"), never placed on
  // the command line.
  std::optional<std::string> config;
};

// -q -sS -L --proto =http,https --proto-redir =http,https --max-time 30 <url>
CurlInvocation curl_get_invocation(std::string_view url);

// The common arguments above, then -H "Content-Type: <type>"
// --data-binary @- <url>;
// with `auth` ("user:password") also -K /dev/fd/3 before the URL and a
// config text with the user entry.
CurlInvocation curl_post_invocation(std::string_view url, std::string_view content_type,
                                    const std::optional<std::string>& auth);

// `text` as a double-quoted curl configuration value, with backslash,
// double quote and control characters escaped.
std::string curl_config_quote(std::string_view text);

}  // namespace ovlix::http
