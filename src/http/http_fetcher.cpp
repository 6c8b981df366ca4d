/*
 * Fetches HTTP bodies by running curl as a child process, with a response cache in front.
 * fetch_get() and fetch_post() look in the cache, refuse URLs that curl would take for options,
 * call run_curl() and turn its outcome into a message or a body. A body is stored if a cache rule
 * was given and fast signing was on at the start of the request. The program name, guarded by a
 * mutex, and the atomic start counter and size limit are shared by the whole process.
 */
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
std::atomic<size_t> g_response_limit{kMaxResponseBytes};

std::mutex g_program_mutex;
std::string g_program = "curl";

std::string curl_program() {
  std::lock_guard<std::mutex> lock(g_program_mutex);
  // The copy is made under the lock, so a later set_curl_program() cannot change the string in
  // use.
  return g_program;
}

http::ChildRun run_curl(http::CurlInvocation invocation, std::optional<ByteView> stdin_data) {
  http::ChildSpec spec;
  spec.argv.push_back(curl_program());
  for (std::string& arg : invocation.arguments) spec.argv.push_back(std::move(arg));
  spec.stdin_data = stdin_data;
  spec.side_input = std::move(invocation.config);
  spec.max_output = g_response_limit.load();
  spec.capture_errors = true;
  http::ChildRun run = http::run_child(spec);
  // A child that started and then failed, for instance by exceeding the output limit, is still
  // counted; only a failed spawn is not.
  if (run.failure != http::ChildRun::Failure::kSpawn) g_curl_starts.fetch_add(1);
  return run;
}

// A URL that starts like an option would be read by curl as one; such a
// request fails as curl would for a URL it cannot use.
bool looks_like_option(const std::string& url) { return !url.empty() && url[0] == '-'; }

// curl's own account of a failure ("curl: (7) Failed to connect ..."), on
// one line; empty when it said nothing.
std::string curl_says(const std::string& error_output) {
  std::string text;
  // Line breaks become spaces before the ends are trimmed, so "curl: (7) x" with a newline behind
  // it comes out as "curl: (7) x".
  for (const char c : error_output) text += (c == '\n' || c == '\r') ? ' ' : c;
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// "<what> for <url>", followed by curl's own text when it gave one.
std::string failed(const char* what, const std::string& url, const http::ChildRun& run) {
  std::string message = std::string(what) + " for " + url;
  if (const std::string said = curl_says(run.error_output); !said.empty()) message += " (" + said + ")";
  return message;
}

std::string too_large(const std::string& url) {
  return "response from " + url + " is larger than " + std::to_string(g_response_limit.load()) +
         " bytes";
}

}  // namespace

Result<Bytes> fetch_get(const std::string& url, BodyFreshness cache_rule) {
  using Failure = http::ChildRun::Failure;
  const bool cacheable = fast_signing_enabled() && cache_rule != nullptr;
  const CacheKey key{"GET", url, {}};
  if (cacheable) {
    if (auto hit = ResponseCache::process_cache().find(key)) return std::move(*hit);
  }
  if (looks_like_option(url)) return make_error("curl GET failed for " + url);

  http::ChildRun run = run_curl(http::curl_get_invocation(url), std::nullopt);
  if (run.failure == Failure::kTooLarge) return make_error(too_large(url));
  // Other failures of running the child share the "spawn curl" prefix here, while fetch_post()
  // tells them apart.
  if (run.failure != Failure::kNone) return make_error("spawn curl: " + run.error);
  if (run.exit_status != 0 || run.output.empty()) return make_error(failed("curl GET failed", url, run));
  if (cacheable) ResponseCache::process_cache().store(key, run.output, cache_rule(run.output));
  // run.output is a member, not a local variable of its own, so without std::move it would be
  // copied.
  return std::move(run.output);
}

Result<Bytes> fetch_post(const std::string& url, const std::string& content_type, ByteView body,
                         const std::optional<std::string>& auth, BodyFreshness cache_rule) {
  using Failure = http::ChildRun::Failure;
  const bool cacheable = fast_signing_enabled() && cache_rule != nullptr;
  // The key holds a copy of the whole body, so that different requests to one URL stay apart; the
  // copy is not made when the cache is not used.
  const CacheKey key = cacheable ? CacheKey{"POST", url, to_bytes(body)} : CacheKey{};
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
    case Failure::kTooLarge: return make_error(too_large(url));
  }
  // The exit status is tested before emptiness, so a curl that failed without output is reported
  // with its own error text, not as an empty response.
  if (run.exit_status != 0) return make_error(failed("curl POST failed", url, run));
  if (run.output.empty()) return make_error("empty response from " + url);
  if (cacheable) ResponseCache::process_cache().store(key, run.output, cache_rule(run.output));
  return std::move(run.output);
}

uint64_t http_testing::curl_starts() { return g_curl_starts.load(); }

void http_testing::set_response_limit(size_t bytes) {
  // 0 restores the default limit.
  g_response_limit.store(bytes == 0 ? kMaxResponseBytes : bytes);
}

void http_testing::set_curl_program(std::string program) {
  std::lock_guard<std::mutex> lock(g_program_mutex);
  g_program = std::move(program);
}

}  // namespace ovlix
