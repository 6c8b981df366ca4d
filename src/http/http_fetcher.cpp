#include "http/http_fetcher.h"

#include <atomic>
#include <mutex>

#include "http/curl_invocation.h"
#include "http/fast_signing.h"
#include "http/http_testing.h"
#include "http/process.h"
#include "http/response_cache.h"

namespace ovlix {
namespace {

std::atomic<uint64_t> g_curl_starts{0};

std::mutex g_program_mutex;
std::string g_program = "curl";

std::string curl_program() {
  std::lock_guard<std::mutex> lock(g_program_mutex);
  return g_program;
}

http::ChildRun run_curl(http::CurlInvocation invocation, std::optional<ByteView> stdin_data) {
  http::ChildSpec spec;
  spec.argv.push_back(curl_program());
  for (std::string& arg : invocation.arguments) spec.argv.push_back(std::move(arg));
  spec.stdin_data = stdin_data;
  spec.side_input = std::move(invocation.config);
  http::ChildRun run = http::run_child(spec);
  if (run.failure != http::ChildRun::Failure::kSpawn) g_curl_starts.fetch_add(1);
  return run;
}

// A URL that starts like an option would be read by curl as one; such a
// request fails as curl would for a URL it cannot use.
bool looks_like_option(const std::string& url) { return !url.empty() && url[0] == '-'; }

}  // namespace

Result<Bytes> fetch_get(const std::string& url) {
  using Failure = http::ChildRun::Failure;
  const uint64_t key = cache_key({as_bytes("GET"), as_bytes(url)});
  if (fast_signing_enabled()) {
    if (auto hit = ResponseCache::process_cache().find(key)) return std::move(*hit);
  }
  if (looks_like_option(url)) return make_error("curl GET failed for " + url);

  http::ChildRun run = run_curl(http::curl_get_invocation(url), std::nullopt);
  if (run.failure != Failure::kNone) return make_error("spawn curl: " + run.error);
  if (run.exit_status != 0 || run.output.empty()) return make_error("curl GET failed for " + url);
  if (fast_signing_enabled()) {
    ResponseCache::process_cache().store(key, run.output, get_body_freshness(run.output));
  }
  return std::move(run.output);
}

Result<Bytes> fetch_post(const std::string& url, const std::string& content_type, ByteView body,
                         const std::optional<std::string>& auth) {
  using Failure = http::ChildRun::Failure;
  const bool cacheable = fast_signing_enabled() && content_type == kOcspRequestType;
  const uint64_t key = cacheable ? cache_key({as_bytes("POST"), as_bytes(url), body}) : 0;
  if (cacheable) {
    if (auto hit = ResponseCache::process_cache().find(key)) return std::move(*hit);
  }
  if (looks_like_option(url)) return make_error("curl POST failed for " + url);

  // The child always gets a standard-input pipe here, so the "no stdin"
  // case of a spawner that may leave it out does not arise.
  http::ChildRun run = run_curl(http::curl_post_invocation(url, content_type, auth), body);
  switch (run.failure) {
    case Failure::kNone: break;
    case Failure::kSpawn: return make_error("spawn curl: " + run.error);
    case Failure::kWrite: return make_error("write: " + run.error);
    case Failure::kWait: return make_error("curl: " + run.error);
  }
  if (run.exit_status != 0) return make_error("curl POST failed for " + url);
  if (run.output.empty()) return make_error("empty response from " + url);
  if (cacheable) {
    ResponseCache::process_cache().store(key, run.output, ocsp_body_freshness(run.output));
  }
  return std::move(run.output);
}

uint64_t http_testing::curl_starts() { return g_curl_starts.load(); }

void http_testing::set_curl_program(std::string program) {
  std::lock_guard<std::mutex> lock(g_program_mutex);
  g_program = std::move(program);
}

}  // namespace ovlix
