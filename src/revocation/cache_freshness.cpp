/*
 * Converts the next update announced in a fetched CRL or OCSP body into the cache's Freshness,
 * leaving the time unset when none is announced.
 */
#include "revocation/cache_freshness.h"

#include "revocation/next_update.h"

namespace ovlix {
namespace {

std::optional<CacheClock::time_point> cache_time(std::optional<int64_t> seconds) {
  if (!seconds) return std::nullopt;
  return CacheClock::from_time_t(static_cast<time_t>(*seconds));
}

}  // namespace

Freshness get_body_freshness(ByteView body) {
  const AnnouncedUpdate announced = crl_next_update(body);
  Freshness freshness;
  freshness.revocation = announced.is_answer;
  freshness.next_update = cache_time(announced.next_update);
  return freshness;
}

Freshness ocsp_body_freshness(ByteView body) {
  Freshness freshness;
  // Set without looking at the body, so an unreadable response is still treated as a revocation
  // answer.
  freshness.revocation = true;
  freshness.next_update = cache_time(ocsp_next_update(body));
  return freshness;
}

}  // namespace ovlix
