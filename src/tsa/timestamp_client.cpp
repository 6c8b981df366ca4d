/*
 * Asks a timestamp authority to stamp a SHA-256 digest and hands back the token only if it is for
 * that digest. A request is built as DER, posted, and the answer cut down to its token element,
 * whose imprint is then compared with the digest. A failed exchange may be repeated once at a
 * second authority. The pair of authorities is process-wide state behind a mutex, which the test
 * hooks can replace.
 */
#include "tsa/timestamp_client.h"

#include <algorithm>
#include <mutex>

#include "cms/parsed_cms.h"
#include "crypto/openssl_support.h"
#include "der/der.h"
#include "http/http_fetcher.h"
#include "tsa/tsa_testing.h"

namespace ovlix {
namespace {

// The built-in authorities: two public RFC 3161 services over plain HTTP.
constexpr char kDefaultAuthority[] = "http://timestamp.digicert.com";
constexpr char kFallbackAuthority[] = "http://timestamp.sectigo.com";

constexpr char kTimestampQueryType[] = "application/timestamp-query";
constexpr size_t kDigestLength = 32;

// Must be held while the reference from authorities_slot() is in use.
std::mutex g_authorities_mutex;
TimestampAuthorities& authorities_slot() {
  // Made on first use and never deleted, so no static destructor can take it away from a late
  // caller.
  static TimestampAuthorities* slot =
      new TimestampAuthorities{kDefaultAuthority, kFallbackAuthority};
  return *slot;
}

// The TimeStampToken element of a TimeStampResp body (SEQUENCE { status,
// token? }, nothing after it). The status is not interpreted.
Result<ByteView> token_of_response(ByteView body) {
  auto malformed = [](const char* what) { return make_error(std::string("resp der: ") + what); };
  der::Reader outer(body);
  der::Reader response;
  if (!outer.next_is(der::kSequence)) return malformed("the response is not a DER SEQUENCE");
  if (!outer.read(der::kSequence, &response)) return malformed("malformed length of the response");
  if (!outer.empty()) return malformed("trailing data after the response");
  if (response.empty()) return malformed("the response has no status");
  if (!response.read_any(nullptr, nullptr)) return malformed("malformed status element");
  // A SEQUENCE with the status alone is well formed, so it gets a message of its own rather than a
  // "resp der" one.
  if (response.empty()) return make_error("TSA returned no token (status not granted)");
  ByteView token;
  if (!response.read_any(nullptr, nullptr, &token)) return malformed("malformed token element");
  if (!response.empty()) return malformed("unexpected element after the token");
  return token;
}

// Compares the token's message imprint with the digest that was sent.
Result<void> check_imprint(ByteView token, ByteView digest) {
  Result<TimestampToken> stamp = TimestampToken::open(token);
  if (!stamp.ok()) return with_prefix("TSA token unreadable", stamp.message());
  const ByteView hashed = stamp->imprint();
  // The algorithm is compared as well as the bytes, since another 32-byte hash would have the same
  // length. The four-iterator std::equal also refuses differing lengths.
  if (stamp->imprint_algorithm() != crypto::digest_oid(crypto::DigestKind::kSha256) ||
      !std::equal(hashed.begin(), hashed.end(), digest.begin(), digest.end())) {
    return make_error("TSA token imprint does not match the request");
  }
  return {};
}

}  // namespace

TimestampAuthorities timestamp_authorities() {
  std::lock_guard<std::mutex> lock(g_authorities_mutex);
  return authorities_slot();
}

Result<Bytes> timestamp_request_der(ByteView digest) {
  if (digest.size() != kDigestLength) return make_error("req der: the digest must be 32 bytes");
  // Sizes add up as 3 (version) + 49 (imprint: 2 + 13 + 34) + 3 (certReq) = 55, and 57 with the
  // outer header.
  der::Builder builder;
  builder.add_sequence([&](der::Builder& req) {
    req.add_uint64(1);  // version
    req.add_sequence([&](der::Builder& imprint) {
      imprint.add_sequence([&](der::Builder& algorithm) {
        algorithm.add_oid(crypto::digest_oid(crypto::DigestKind::kSha256));
      });
      imprint.add_octet_string(digest);
    });
    // DER allows only 0xFF for TRUE. It asks the authority to put its certificate into the token.
    const uint8_t cert_req = 0xFF;  // TRUE
    req.add_primitive(der::kBoolean, ByteView(&cert_req, 1));
  });
  return builder.take();
}

Result<Bytes> request_timestamp(const std::string& url, const std::optional<std::string>& auth,
                                ByteView digest) {
  OVLIX_TRY_ASSIGN(const Bytes request, timestamp_request_der(digest));
  OVLIX_TRY_ASSIGN(const Bytes body, fetch_post(url, kTimestampQueryType, request, auth));
  return token_from_response(body, digest);
}

Result<Bytes> token_from_response(ByteView body, ByteView digest) {
  OVLIX_TRY_ASSIGN(const ByteView token, token_of_response(body));
  OVLIX_TRY(check_imprint(token, digest));
  // The token is a view into the response body, which request_timestamp drops on return.
  return to_bytes(token);
}

Result<Bytes> timestamp_with_fallback(const std::optional<std::string>& url,
                                      const std::optional<std::string>& auth, ByteView digest,
                                      bool use_fallback) {
  // One snapshot serves both attempts, so a concurrent set_authorities cannot mix two pairs.
  const TimestampAuthorities authorities = timestamp_authorities();
  const std::string& chosen = url ? *url : authorities.default_url;
  auto first = request_timestamp(chosen, auth, digest);
  if (first.ok() || !use_fallback || chosen == authorities.fallback_url) return first;
  // The credentials were given for the chosen authority and are not sent to another.
  auto second = request_timestamp(authorities.fallback_url, std::nullopt, digest);
  if (second.ok()) return second;
  return make_error(first.message() + "; fallback: " + second.message());
}

void tsa_testing::set_authorities(std::string default_url, std::string fallback_url) {
  std::lock_guard<std::mutex> lock(g_authorities_mutex);
  authorities_slot() = TimestampAuthorities{std::move(default_url), std::move(fallback_url)};
}

// Takes no lock itself: set_authorities does, and std::mutex is not recursive.
void tsa_testing::reset_authorities() { set_authorities(kDefaultAuthority, kFallbackAuthority); }

}  // namespace ovlix
