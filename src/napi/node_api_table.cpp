#include "napi/node_api_table.h"

#include <dlfcn.h>

#include <optional>

namespace ovlix::node {
namespace {

std::optional<NodeApi> resolve_from_host() {
  NodeApi api{};
  // RTLD_DEFAULT searches the executable and everything it loaded, which is
  // where Node.js keeps its exported Node-API functions.
#define OVLIX_NODE_API_RESOLVE(name)                                          \
  api.name = reinterpret_cast<decltype(api.name)>(dlsym(RTLD_DEFAULT, #name)); \
  if (api.name == nullptr) return std::nullopt;
  OVLIX_NODE_API_FUNCTIONS(OVLIX_NODE_API_RESOLVE)
#undef OVLIX_NODE_API_RESOLVE
  return api;
}

}  // namespace

const NodeApi* node_api() {
  // Initialised once even when several worker threads register at once.
  static const std::optional<NodeApi> api = resolve_from_host();
  return api ? &*api : nullptr;
}

}  // namespace ovlix::node
