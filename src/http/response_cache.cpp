#include "http/response_cache.h"

#include <atomic>
#include <cstring>

#include "http/http_testing.h"

namespace ovlix {
namespace {

std::atomic<int64_t> g_clock_offset_seconds{0};

inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

inline void sip_round(uint64_t v[4]) {
  v[0] += v[1];
  v[1] = rotl(v[1], 13);
  v[1] ^= v[0];
  v[0] = rotl(v[0], 32);
  v[2] += v[3];
  v[3] = rotl(v[3], 16);
  v[3] ^= v[2];
  v[0] += v[3];
  v[3] = rotl(v[3], 21);
  v[3] ^= v[0];
  v[2] += v[1];
  v[1] = rotl(v[1], 17);
  v[1] ^= v[2];
  v[2] = rotl(v[2], 32);
}

inline uint64_t load_le64(const uint8_t* p) {
  uint64_t x = 0;
  for (int i = 7; i >= 0; --i) x = (x << 8) | p[i];
  return x;
}

inline void compress(uint64_t v[4], uint64_t m) {
  v[3] ^= m;
  sip_round(v);  // one compression round
  v[0] ^= m;
}

}  // namespace

void SipHash13::update(ByteView data) {
  total_ += data.size();
  size_t i = 0;
  if (tail_size_ > 0) {
    while (tail_size_ < 8 && i < data.size()) tail_[tail_size_++] = data[i++];
    if (tail_size_ < 8) return;
    compress(v_, load_le64(tail_));
    tail_size_ = 0;
  }
  for (; i + 8 <= data.size(); i += 8) compress(v_, load_le64(data.data() + i));
  while (i < data.size()) tail_[tail_size_++] = data[i++];
}

uint64_t SipHash13::finish() const {
  uint64_t v[4] = {v_[0], v_[1], v_[2], v_[3]};
  uint64_t last = (total_ & 0xFF) << 56;
  for (size_t i = 0; i < tail_size_; ++i) last |= static_cast<uint64_t>(tail_[i]) << (8 * i);
  compress(v, last);
  v[2] ^= 0xFF;
  for (int round = 0; round < 3; ++round) sip_round(v);
  return v[0] ^ v[1] ^ v[2] ^ v[3];
}

uint64_t cache_key(std::initializer_list<ByteView> parts) {
  SipHash13 hash;
  for (const ByteView part : parts) {
    uint8_t length[8];
    uint64_t n = part.size();
    for (uint8_t& byte : length) {
      byte = static_cast<uint8_t>(n & 0xFF);
      n >>= 8;
    }
    hash.update(length);
    hash.update(part);
  }
  return hash.finish();
}

ResponseCache& ResponseCache::process_cache() {
  static ResponseCache* cache = new ResponseCache();  // lives until the process ends
  return *cache;
}

CacheClock::time_point ResponseCache::now() {
  return CacheClock::now() + std::chrono::seconds(g_clock_offset_seconds.load());
}

bool ResponseCache::stale(const Entry& entry, CacheClock::time_point now) {
  if (!entry.freshness.revocation) return false;
  if (entry.freshness.next_update) return now >= *entry.freshness.next_update;
  return now - entry.stored_at >= kRevocationMaxAge;
}

std::optional<Bytes> ResponseCache::find(uint64_t key) {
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

void ResponseCache::store(uint64_t key, ByteView body, const Freshness& freshness) {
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
