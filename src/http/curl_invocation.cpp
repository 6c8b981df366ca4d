#include "http/curl_invocation.h"

#include "http/process.h"

namespace ovlix::http {
namespace {

// "-q" must come first: curl then reads no ~/.curlrc, so a proxy or other
// setting of the user's own configuration cannot change our requests.
// "-sS" keeps the progress meter off but lets curl say why it failed. Only
// HTTP and HTTPS are allowed, for redirects too.
std::vector<std::string> common_arguments() {
  return {"-q", "-sS", "-L", "--proto", "=http,https", "--proto-redir", "=http,https",
          "--max-time", "30"};
}

}  // namespace

CurlInvocation curl_get_invocation(std::string_view url) {
  CurlInvocation invocation;
  invocation.arguments = common_arguments();
  invocation.arguments.emplace_back(url);
  return invocation;
}

CurlInvocation curl_post_invocation(std::string_view url, std::string_view content_type,
                                    const std::optional<std::string>& auth) {
  CurlInvocation invocation;
  std::vector<std::string>& args = invocation.arguments;
  args = common_arguments();
  args.emplace_back("-H");
  args.push_back("Content-Type: " + std::string(content_type));
  args.emplace_back("--data-binary");
  args.emplace_back("@-");
  if (auth) {
    args.emplace_back("-K");
    args.push_back("/dev/fd/" + std::to_string(kSideInputFd));
    invocation.config = "user = " + curl_config_quote(*auth) + "\n";
  }
  args.emplace_back(url);
  return invocation;
}

std::string curl_config_quote(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default: out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace ovlix::http
