/*
 * Holds one process-wide flag, on at the start, and empties the response cache whenever the flag
 * is set to off.
 */
#include "http/fast_signing.h"

#include <atomic>

#include "http/response_cache.h"

namespace ovlix {
namespace {
std::atomic<bool> g_fast_signing{true};
}

bool fast_signing_enabled() { return g_fast_signing.load(std::memory_order_relaxed); }

void set_fast_signing(bool enabled) {
  g_fast_signing.store(enabled, std::memory_order_relaxed);
  if (!enabled) ResponseCache::process_cache().clear();
}

}  // namespace ovlix
