// The process-wide cache of HTTP response bodies, used while fast signing is
// on so that a process signing many documents fetches each CRL, issuer
// certificate and OCSP answer once.
//
// Entries are keyed by the whole request (method, URL and body), so that a
// body is only ever served for the request that fetched it. Nothing is
// evicted, with one exception: revocation answers (CRLs and OCSP
// responses) are never served once stale, that is after their next update
// time, or, when they carry none, once older than kRevocationMaxAge. A stale
// entry is dropped on lookup and the caller fetches again.
#pragma once

#include <chrono>
#include <compare>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "base/bytes.h"

namespace ovlix {

// What a cached body answers: the request itself, compared whole.
struct CacheKey {
  std::string method;  // "GET" or "POST"
  std::string url;
  Bytes body;          // empty for GET

  auto operator<=>(const CacheKey&) const = default;
};

using CacheClock = std::chrono::system_clock;

// The longest time a revocation answer without a next update is served.
inline constexpr std::chrono::hours kRevocationMaxAge{24};

// How long a body may be served from the cache.
struct Freshness {
  // A CRL or OCSP response: subject to the staleness rule.
  bool revocation = false;
  // Its next update time, when it states one (for OCSP the earliest among
  // its single responses).
  std::optional<CacheClock::time_point> next_update;
};

// The caller's rule for how long a fetched body may be served: the cache
// knows nothing of what bodies mean.
using BodyFreshness = Freshness (*)(ByteView body);

class ResponseCache {
 public:
  // The one cache of the process, created empty on first use.
  static ResponseCache& process_cache();

  // A copy of the body stored under `key`, unless absent or stale.
  std::optional<Bytes> find(const CacheKey& key);
  // Stores (or replaces) the body under `key`.
  void store(const CacheKey& key, ByteView body, const Freshness& freshness);
  // Drops every entry.
  void clear();
  size_t size();

  // The time used for staleness: the system clock in UTC.
  static CacheClock::time_point now();

 private:
  struct Entry {
    Bytes body;
    Freshness freshness;
    CacheClock::time_point stored_at;
  };
  static bool stale(const Entry& entry, CacheClock::time_point now);

  std::mutex mutex_;
  std::map<CacheKey, Entry> entries_;
  // Set when a failure happened while the lock was held; from then on the
  // cache misses, skips stores and ignores clearing.
  bool unusable_ = false;
};

}  // namespace ovlix
