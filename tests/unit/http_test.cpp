#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/base64.h"
#include "http/curl_invocation.h"
#include "http/fast_signing.h"
#include "http/http_fetcher.h"
#include "http/http_testing.h"
#include "http/response_cache.h"
#include "revocation/network_access.h"
#include "pki_service.h"
#include "test_support.h"

namespace ovlix {
namespace {

using namespace std::chrono_literals;
using test::PkiService;

constexpr char kTimestampType[] = "application/timestamp-query";
// Port 0 can never be listened on, so a connection to it always fails.
constexpr char kClosedPort[] = "http://127.0.0.1:0/nothing";

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset();
    service_ = std::make_unique<PkiService>();
  }
  void TearDown() override {
    service_.reset();
    reset();
  }
  static void reset() {
    set_fast_signing(false);  // empties the cache
    set_fast_signing(true);
    http_testing::set_curl_program("curl");
    http_testing::set_cache_clock_offset(0s);
  }

  // How many curl processes `body` started.
  static uint64_t starts(const std::function<void()>& body) {
    const uint64_t before = http_testing::curl_starts();
    body();
    return http_testing::curl_starts() - before;
  }

  // Revocation requests go through the network access signing and
  // verification use, which gives the cache its rules.
  Bytes get_ok(const std::string& url) {
    auto result = curl_network().get(url);
    EXPECT_TRUE(result.ok()) << url << ": " << result.message();
    return result.ok() ? std::move(result).value() : Bytes{};
  }
  Bytes post_ok(const std::string& url, const char* type, ByteView body,
                const std::optional<std::string>& auth = std::nullopt) {
    auto result = std::string_view(type) == kOcspRequestType && !auth ? curl_network().post_ocsp(url, body)
                                                                       : fetch_post(url, type, body, auth);
    EXPECT_TRUE(result.ok()) << url << ": " << result.message();
    return result.ok() ? std::move(result).value() : Bytes{};
  }

  std::unique_ptr<PkiService> service_;
};

Bytes text_bytes(std::string_view text) { return to_bytes(as_bytes(text)); }

// An OCSP request for the test signer, as the openssl command makes it.
Bytes ocsp_request() {
  const std::string dir = test::make_temp_dir();
  const auto made = test::run_command("openssl ocsp -issuer " + test::pki_path("inter.pem") +
                                      " -cert " + test::pki_path("leaf.pem") +
                                      " -no_nonce -reqout " + dir + "/req.der");
  EXPECT_EQ(made.exit_code, 0) << made.output;
  Bytes request = test::read_file(dir + "/req.der");
  test::run_command("rm -rf " + dir);
  return request;
}

// The cache holds each request apart from every other: requests that
// differ in any part, even where joining the parts would read the same, never
// share an entry.
TEST(ResponseCacheKey, RequestsThatDifferInAnyPartKeepTheirOwnBodies) {
  ResponseCache cache;
  const Freshness kept_for_good;
  const CacheKey requests[] = {
      {"GET", "http://127.0.0.1/x.crl", {}},
      {"GET", "http://127.0.0.1/x.crl?", {}},
      {"POST", "http://127.0.0.1/x.crl", {}},
      {"POST", "http://127.0.0.1/ocsp", text_bytes("request A")},
      {"POST", "http://127.0.0.1/ocsp", text_bytes("request B")},
      {"POST", "http://127.0.0.1/ocs", text_bytes("prequest A")},
      {"GET", "ab", {}},
      {"GETa", "b", {}},
  };
  for (size_t i = 0; i < std::size(requests); ++i) {
    cache.store(requests[i], text_bytes("body " + std::to_string(i)), kept_for_good);
  }
  EXPECT_EQ(cache.size(), std::size(requests));
  for (size_t i = 0; i < std::size(requests); ++i) {
    const std::optional<Bytes> body = cache.find(requests[i]);
    ASSERT_TRUE(body.has_value()) << i;
    EXPECT_EQ(*body, text_bytes("body " + std::to_string(i))) << i;
  }
  EXPECT_FALSE(cache.find({"POST", "http://127.0.0.1/ocsp", text_bytes("request C")}).has_value());
}

TEST(CurlInvocation, ExactArgumentsAndCredentialsOffTheCommandLine) {
  using Args = std::vector<std::string>;
  // -q first: no ~/.curlrc is read; only HTTP(S), also after redirects.
  const Args common{"-q", "-sS", "-L", "--proto", "=http,https", "--proto-redir", "=http,https",
                    "--max-time", "30"};
  auto with = [&](Args rest) {
    Args all = common;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  };
  EXPECT_EQ(http::curl_get_invocation("http://h/x.crl").arguments, with({"http://h/x.crl"}));
  EXPECT_FALSE(http::curl_get_invocation("http://h/").config);

  const auto plain = http::curl_post_invocation("http://h/tsa", kTimestampType, std::nullopt);
  EXPECT_EQ(plain.arguments, with({"-H", "Content-Type: application/timestamp-query", "--data-binary",
                                   "@-", "http://h/tsa"}));
  EXPECT_FALSE(plain.config);

  const auto with_auth =
      http::curl_post_invocation("http://h/tsa", kTimestampType, std::string("alice:pa\"ss\\wd:x"));
  EXPECT_EQ(with_auth.arguments,
            with({"-H", "Content-Type: application/timestamp-query", "--data-binary", "@-", "-K",
                  "/dev/fd/3", "http://h/tsa"}));
  for (const std::string& arg : with_auth.arguments) {
    EXPECT_EQ(arg.find("alice"), std::string::npos) << arg;
    EXPECT_EQ(arg.find("pa"), std::string::npos) << arg;
  }
  ASSERT_TRUE(with_auth.config);
  EXPECT_EQ(*with_auth.config, "user = \"alice:pa\\\"ss\\\\wd:x\"\n");
  EXPECT_EQ(http::curl_config_quote("a\tb\nc\rd"), "\"a\\tb\\nc\\rd\"");
}

TEST_F(HttpTest, TransportMessages) {
  const std::string empty = service_->url("/empty");
  const struct {
    std::string program;
    bool post;
    std::string url;
    std::string message;  // the whole message, or its start when it ends in "..."
  } cases[] = {
      {"curl", false, empty, "curl GET failed for " + empty},
      {"curl", true, empty, "empty response from " + empty},
      // curl's own words follow (the time it waited varies).
      {"curl", false, kClosedPort,
       std::string("curl GET failed for ") + kClosedPort + " (curl: (7) Failed to connect to 127.0.0.1 port 0..."},
      {"curl", true, kClosedPort,
       std::string("curl POST failed for ") + kClosedPort + " (curl: (7) Failed to connect to 127.0.0.1 port 0..."},
      {"curl", false, "", "curl GET failed for  (curl: (3) URL using bad/illegal format or missing URL)"},
      {"curl", true, "", "curl POST failed for  (curl: (3) URL using bad/illegal format or missing URL)"},
      // Schemes other than HTTP(S) are refused, directly and after a redirect.
      {"curl", false, "file:///etc/hostname",
       "curl GET failed for file:///etc/hostname (curl: (1) Protocol \"file\" not supported or disabled in libcurl)"},
      {"curl", false, service_->url("/redirect-to-file"),
       "curl GET failed for " + service_->url("/redirect-to-file") + " (curl: (1) Protocol \"file\" not supported..."},
      // (A POST to a program that exits at once races its body write:
      // either "write: ..." or "curl POST failed ...", so it is left out.)
      {"false", false, service_->url("/echo"), "curl GET failed for " + service_->url("/echo")},
      {"curl-missing-xyz", false, service_->url("/echo"), "spawn curl: No such file or directory"},
      {"curl-missing-xyz", true, service_->url("/echo"), "spawn curl: No such file or directory"},
  };
  for (const auto& c : cases) {
    http_testing::set_curl_program(c.program);
    const Bytes body = text_bytes("request");
    const auto result = c.post ? fetch_post(c.url, kTimestampType, body, std::nullopt) : fetch_get(c.url);
    ASSERT_FALSE(result.ok()) << c.program << " " << c.url;
    const std::string where = c.program + (c.post ? " POST " : " GET ") + c.url;
    if (c.message.ends_with("...")) {
      EXPECT_TRUE(result.message().starts_with(c.message.substr(0, c.message.size() - 3)))
          << where << ": " << result.message();
      EXPECT_TRUE(result.message().ends_with(")")) << result.message();
    } else {
      EXPECT_EQ(result.message(), c.message) << where;
    }
  }
}

TEST_F(HttpTest, ErrorPageIsABody) {
  for (const bool post : {false, true}) {
    const auto result = post ? fetch_post(service_->url("/404"), kTimestampType, text_bytes("x"), std::nullopt)
                             : fetch_get(service_->url("/404"));
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_NE(as_text(*result).find("404 Not Found"), std::string_view::npos);
  }
}

TEST_F(HttpTest, UrlThatLooksLikeAnOptionStartsNoCurl) {
  EXPECT_EQ(starts([&] {
              EXPECT_EQ(fetch_get("-o/tmp/x").message(), "curl GET failed for -o/tmp/x");
              EXPECT_EQ(fetch_post("--config=/x", kTimestampType, text_bytes("b"), std::nullopt).message(),
                        "curl POST failed for --config=/x");
            }),
            0u);
}

TEST_F(HttpTest, LargeBodiesBothWays) {
  Bytes body(3 * 1024 * 1024 + 17);
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  EXPECT_EQ(post_ok(service_->url("/echo"), "application/octet-stream", body), body);
}

TEST_F(HttpTest, ResponsesOverTheLimitAreCutOffWhileReading) {
  // /stream sends its body chunked, so curl never knows its length in advance.
  http_testing::set_response_limit(100 * 1024);
  const std::string url = service_->url("/stream/1048576");
  for (const bool post : {false, true}) {
    const auto result = post ? fetch_post(url, kTimestampType, text_bytes("x"), std::nullopt) : fetch_get(url);
    EXPECT_EQ(result.message(), "response from " + url + " is larger than 102400 bytes");
  }
  EXPECT_EQ(get_ok(service_->url("/stream/102400")).size(), 102400u);
  http_testing::set_response_limit(0);
  EXPECT_EQ(get_ok(url).size(), 1048576u);
}

TEST_F(HttpTest, UserCurlConfigurationIsIgnored) {
  // A ~/.curlrc that sends everything through a proxy that does not exist
  // and adds a header: neither may reach our requests.
  const std::string home = test::make_temp_dir();
  test::write_file(home + "/.curlrc", to_bytes(as_bytes("proxy = \"http://127.0.0.1:1\"\n"
                                                       "header = \"X-From-Curlrc: yes\"\n")));
  const char* old_home = std::getenv("HOME");
  const std::string saved = old_home ? old_home : "";
  // The configuration does break a curl that reads it, so the test would
  // notice if it stopped being ignored.
  const auto control = test::run_command("HOME=" + home + " curl -s --max-time 5 -o /dev/null " +
                                         service_->url("/echo"));
  EXPECT_NE(control.exit_code, 0);
  setenv("HOME", home.c_str(), 1);
  const Bytes got = get_ok(service_->url("/echo"));
  const Bytes posted = post_ok(service_->url("/echo"), kTimestampType, text_bytes("through"));
  if (old_home) setenv("HOME", saved.c_str(), 1); else unsetenv("HOME");
  test::run_command("rm -rf " + home);
  EXPECT_EQ(posted, text_bytes("through"));
  const auto hits = service_->hits("/echo");
  EXPECT_EQ(hits.count, 2);  // the control request never arrived
}

TEST_F(HttpTest, WriteToAProgramThatDoesNotReadFailsWithoutSigpipe) {
  // "true" ends at once without reading; the write fails with EPIPE and the
  // process must not be killed by SIGPIPE.
  http_testing::set_curl_program("true");
  const Bytes body(4 * 1024 * 1024, 'x');
  const auto result = fetch_post(service_->url("/echo"), kTimestampType, body, std::nullopt);
  EXPECT_EQ(result.message(), "write: Broken pipe");
  // The process still works normally afterwards.
  http_testing::set_curl_program("curl");
  EXPECT_EQ(post_ok(service_->url("/echo"), kTimestampType, text_bytes("after")), text_bytes("after"));
}

TEST_F(HttpTest, BasicCredentialsReachTheServer) {
  const std::string url = service_->url("/tsa/auth");
  const std::string credentials = std::string(test::kServiceUser) + ":" + test::kServicePassword;
  // Without credentials the service answers with its 401 page.
  const Bytes refused = post_ok(url, kTimestampType, text_bytes("not a query"));
  EXPECT_NE(as_text(refused).find("401"), std::string_view::npos);
  // With them (a password with a quote, a backslash, a colon and a space)
  // it answers as a timestamp authority: a DER SEQUENCE.
  const Bytes answered = post_ok(url, kTimestampType, text_bytes("not a query"), credentials);
  ASSERT_FALSE(answered.empty());
  EXPECT_EQ(answered[0], 0x30);
  const auto hits = service_->hits("/tsa/auth");
  ASSERT_EQ(hits.count, 2);
  EXPECT_EQ(hits.authorization[0], "");
  EXPECT_EQ(hits.authorization[1], "Basic " + base64_encode(as_bytes(credentials)));
}

TEST_F(HttpTest, GetCacheFollowsTheFastSigningFlag) {
  service_->put_static("issuer.der", test::read_pki("inter.der"));
  const std::string url = service_->url("/static/issuer.der");
  const Bytes issuer = test::read_pki("inter.der");
  const struct {
    std::optional<bool> set_flag;  // set before the GET
    uint64_t starts;
  } steps[] = {
      {std::nullopt, 1}, {std::nullopt, 0},  // on: the second GET is served from the cache
      {false, 1},        {std::nullopt, 1},  // off: every GET runs curl
      {true, 1},         {std::nullopt, 0},  // on again: filled once more, then hits
  };
  int step = 0;
  for (const auto& s : steps) {
    if (s.set_flag) set_fast_signing(*s.set_flag);
    EXPECT_EQ(starts([&] { EXPECT_EQ(get_ok(url), issuer); }), s.starts) << "step " << step++;
  }
  EXPECT_EQ(service_->hits("/static/issuer.der").count, 4);

  // Failures are not cached; a certificate stays cached however old it is.
  EXPECT_EQ(starts([&] {
              EXPECT_FALSE(curl_network().get(service_->url("/empty")).ok());
              EXPECT_FALSE(curl_network().get(service_->url("/empty")).ok());
            }),
            2u);
  http_testing::set_cache_clock_offset(std::chrono::hours(24 * 365));
  EXPECT_EQ(starts([&] { EXPECT_EQ(get_ok(url), issuer); }), 0u);
}

TEST_F(HttpTest, PostCacheHoldsOcspRequestsOnly) {
  const std::string echo = service_->url("/echo");
  const Bytes a = text_bytes("ocsp request A"), b = text_bytes("ocsp request B");
  EXPECT_EQ(starts([&] {
              EXPECT_EQ(post_ok(echo, kOcspRequestType, a), a);
              EXPECT_EQ(post_ok(echo, kOcspRequestType, b), b);  // another body: its own entry
              EXPECT_EQ(post_ok(echo, kOcspRequestType, a), a);
              EXPECT_EQ(post_ok(echo, kOcspRequestType, b), b);
            }),
            2u);
  // Timestamp requests go out every time.
  EXPECT_EQ(starts([&] {
              post_ok(echo, kTimestampType, a);
              post_ok(echo, kTimestampType, a);
            }),
            2u);
  // With fast signing off, OCSP requests are not cached either.
  set_fast_signing(false);
  EXPECT_EQ(starts([&] {
              post_ok(echo, kOcspRequestType, a);
              post_ok(echo, kOcspRequestType, a);
            }),
            2u);
  EXPECT_EQ(ResponseCache::process_cache().size(), 0u);
}

TEST_F(HttpTest, StaleCrlsAreFetchedAgain) {
  for (const char* name : {"crl-fresh.der", "crl-fresh.pem", "crl-stale.der", "crl-stale.pem"}) {
    service_->put_static(name, test::read_pki(name));
  }
  const struct {
    const char* name;
    uint64_t second_get_starts;
  } cases[] = {
      {"crl-fresh.der", 0}, {"crl-fresh.pem", 0},  // next update ahead: served from the cache
      {"crl-stale.der", 1}, {"crl-stale.pem", 1},  // next update passed: fetched again
  };
  for (const auto& c : cases) {
    const std::string url = service_->url(std::string("/static/") + c.name);
    const Bytes expected = test::read_pki(c.name);
    EXPECT_EQ(starts([&] { EXPECT_EQ(get_ok(url), expected); }), 1u) << c.name;
    EXPECT_EQ(starts([&] { EXPECT_EQ(get_ok(url), expected); }), c.second_get_starts) << c.name;
  }
  // The fresh CRL's next update is seven days ahead: eight days on it is stale.
  http_testing::set_cache_clock_offset(std::chrono::hours(24 * 8));
  EXPECT_EQ(starts([&] { get_ok(service_->url("/static/crl-fresh.der")); }), 1u);
  EXPECT_EQ(starts([&] { get_ok(service_->url("/static/crl-fresh.der")); }), 1u);
}

TEST_F(HttpTest, StaleOcspAnswersAreFetchedAgain) {
  const Bytes request = ocsp_request();
  const struct {
    const char* path;
    std::chrono::hours still_served;  // clock moved this far: served from the cache
    std::chrono::hours refetched;     // clock moved this far: fetched again
  } cases[] = {
      {"/ocsp", std::chrono::hours(23), std::chrono::hours(25)},  // next update in one day
      {"/ocsp/no-next-update", std::chrono::hours(23), std::chrono::hours(25)},  // the 24-hour bound
  };
  for (const auto& c : cases) {
    const std::string url = service_->url(c.path);
    http_testing::set_cache_clock_offset(0s);
    Bytes first;
    EXPECT_EQ(starts([&] { first = post_ok(url, kOcspRequestType, request); }), 1u) << c.path;
    ASSERT_FALSE(first.empty());
    http_testing::set_cache_clock_offset(c.still_served);
    EXPECT_EQ(starts([&] { EXPECT_EQ(post_ok(url, kOcspRequestType, request), first); }), 0u) << c.path;
    http_testing::set_cache_clock_offset(c.refetched);
    EXPECT_EQ(starts([&] { post_ok(url, kOcspRequestType, request); }), 1u) << c.path;
  }
}

}  // namespace
}  // namespace ovlix
