/*
 * Keeps HTTP response bodies in a map behind one mutex and judges on lookup whether a revocation
 * answer may still be served. Storing and looking up read the same adjustable clock, so an entry's
 * age is measured consistently. Once the map throws during either, a flag set under the lock turns
 * the cache off, and nothing here resets it.
 */
#include "http/response_cache.h"

#include <atomic>

#include "http/http_testing.h"

namespace ovlix {
namespace {

std::atomic<int64_t> g_clock_offset_seconds{0};

}  // namespace

ResponseCache& ResponseCache::process_cache() {
  static ResponseCache* cache = new ResponseCache();  // lives until the process ends
  return *cache;
}

CacheClock::time_point ResponseCache::now() {
  return CacheClock::now() + std::chrono::seconds(g_clock_offset_seconds.load());
}

bool ResponseCache::stale(const Entry& entry, CacheClock::time_point now) {
  if (!entry.freshness.revocation) return false;
  // A stated next update decides alone, even when it lies beyond kRevocationMaxAge; an answer due
  // at 12:00:00 is already stale at 12:00:00.
  if (entry.freshness.next_update) return now >= *entry.freshness.next_update;
  return now - entry.stored_at >= kRevocationMaxAge;
}

std::optional<Bytes> ResponseCache::find(const CacheKey& key) {
  const CacheClock::time_point at = now();
  std::lock_guard<std::mutex> lock(mutex_);
  if (unusable_) return std::nullopt;
  try {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    if (stale(it->second, at)) {
      entries_.erase(it);
      return std::nullopt;
    }
    return it->second.body;
  } catch (...) {
    unusable_ = true;
    return std::nullopt;
  }
}

void ResponseCache::store(const CacheKey& key, ByteView body, const Freshness& freshness) {
  // The body is copied before locking, so a failed allocation here reaches the caller and leaves
  // the cache usable.
  Entry entry{to_bytes(body), freshness, now()};
  std::lock_guard<std::mutex> lock(mutex_);
  if (unusable_) return;
  try {
    entries_.insert_or_assign(key, std::move(entry));
  } catch (...) {
    unusable_ = true;
  }
}

void ResponseCache::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (unusable_) return;
  entries_.clear();
}

size_t ResponseCache::size() {
  std::lock_guard<std::mutex> lock(mutex_);
  return unusable_ ? 0 : entries_.size();
}

void http_testing::set_cache_clock_offset(std::chrono::seconds offset) {
  g_clock_offset_seconds.store(offset.count());
}

}  // namespace ovlix
