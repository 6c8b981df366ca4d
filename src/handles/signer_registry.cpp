/*
 * Keeps open signers in one process-wide map from number to shared pointer. register_signer() and
 * close_signer() change the map under the exclusive lock, while find_signer() copies a pointer out
 * under the shared lock, so lookups do not exclude one another.
 */
#include "handles/signer_registry.h"

#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace ovlix {
namespace {

struct Registry {
  std::shared_mutex lock;
  uint64_t last = 0;
  std::unordered_map<uint64_t, std::shared_ptr<const Signer>> open;
};

Registry& registry() {
  static auto* instance = new Registry();  // never destroyed: usable until exit
  return *instance;
}

}  // namespace

uint64_t register_signer(std::shared_ptr<const Signer> signer) {
  Registry& r = registry();
  const std::unique_lock guard(r.lock);
  // Counting up before use makes the first handle 1, which leaves 0 free to mean null.
  const uint64_t handle = ++r.last;
  r.open.emplace(handle, std::move(signer));
  return handle;
}

Result<std::shared_ptr<const Signer>> find_signer(uint64_t handle) {
  if (handle == 0) return make_error("signer handle is null (0)");
  Registry& r = registry();
  const std::shared_lock guard(r.lock);
  const auto it = r.open.find(handle);
  if (it == r.open.end()) {
    return make_error("signer handle " + std::to_string(handle) + " is not open (closed, or never opened)");
  }
  return it->second;
}

bool close_signer(uint64_t handle) {
  std::shared_ptr<const Signer> released;
  {
    Registry& r = registry();
    const std::unique_lock guard(r.lock);
    const auto it = r.open.find(handle);
    if (it == r.open.end()) return false;
    // Moving the pointer out keeps erase() from destroying the signer while the lock is held.
    released = std::move(it->second);
    r.open.erase(it);
  }
  // Released here, outside the lock, unless a call still holds it.
  return true;
}

}  // namespace ovlix
