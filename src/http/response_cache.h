// The process-wide cache of HTTP response bodies, used while fast signing is
// on so that a process signing many documents fetches each CRL, issuer
// certificate and OCSP answer once.
//
// Entries are keyed by a 64-bit SipHash-1-3 of the request parts; the parts
// themselves are not kept, so requests whose keys collide share an entry.
// Nothing is evicted, with one exception: revocation answers (CRLs and OCSP
// responses) are never served once stale, that is after their next update
// time, or, when they carry none, once older than kRevocationMaxAge. A stale
// entry is dropped on lookup and the caller fetches again.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>

#include "base/bytes.h"

namespace ovlix {

// SipHash-1-3 (one compression round, three finalisation rounds) with an
// all-zero 128-bit key.
class SipHash13 {
 public:
  void update(ByteView data);
  uint64_t finish() const;

 private:
  uint64_t v_[4] = {0x736f6d6570736575ULL, 0x646f72616e646f6dULL, 0x6c7967656e657261ULL,
                    0x7465646279746573ULL};
  uint8_t tail_[8] = {};
  size_t tail_size_ = 0;
  uint64_t total_ = 0;
};

// The cache key of a request: each part fed to SipHash-1-3 as its length
// (8 bytes, little-endian) followed by its bytes. GET uses ("GET", url),
// POST ("POST", url, body).
uint64_t cache_key(std::initializer_list<ByteView> parts);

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

// Freshness of a GET body: a DER or PEM X.509 CRL is a revocation answer;
// anything else (an issuer certificate, say) is kept for good.
Freshness get_body_freshness(ByteView body);
// Freshness of an OCSP response body; always a revocation answer, whether
// or not it parses.
Freshness ocsp_body_freshness(ByteView body);

class ResponseCache {
 public:
  // The one cache of the process, created empty on first use.
  static ResponseCache& process_cache();

  // A copy of the body stored under `key`, unless absent or stale.
  std::optional<Bytes> find(uint64_t key);
  // Stores (or replaces) the body under `key`.
  void store(uint64_t key, ByteView body, const Freshness& freshness);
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
  std::map<uint64_t, Entry> entries_;
  // Set when a failure happened while the lock was held; from then on the
  // cache misses, skips stores and ignores clearing.
  bool unusable_ = false;
};

}  // namespace ovlix
