// The entry point Node.js looks for when it loads libovlix.so as an addon.
// A C program never calls it, so nothing here runs outside Node.js.
#include <string>

#include <node_api.h>

#include "napi/binding.h"
#include "napi/module_functions.h"
#include "napi/node_api_table.h"
#include "napi/operations.h"
#include "ovlix.h"

namespace {

using ovlix::node::ErrorCode;
using ovlix::node::NodeApi;
using ovlix::node::Operation;

// Sets one function per operation on `target`; false after throwing the
// registration error.
bool register_functions(const NodeApi& api, napi_env env, napi_value target,
                        napi_callback callback, const std::string& prefix) {
  for (const Operation& operation : ovlix::node::operations()) {
    napi_value js_function = nullptr;
    if (api.napi_create_function(env, operation.js_name, NAPI_AUTO_LENGTH, callback,
                                 const_cast<Operation*>(&operation), &js_function) != napi_ok ||
        api.napi_set_named_property(env, target, operation.js_name, js_function) != napi_ok) {
      ovlix::node::throw_js_error(
          api, env, ErrorCode::kGenericFailure,
          "Failed to register function `" + prefix + operation.c_name + "`");
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" OVLIX_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  const NodeApi* api = ovlix::node::node_api();
  if (api == nullptr) return nullptr;  // not a Node.js process: nothing to register with
  try {
    // The eleven synchronous functions first, then `promises` with the same
    // names.
    if (!register_functions(*api, env, exports, ovlix::node::call_now, "")) return nullptr;
    napi_value promises = nullptr;
    if (api->napi_create_object(env, &promises) != napi_ok ||
        !register_functions(*api, env, promises, ovlix::node::call_in_pool, "promises.") ||
        api->napi_set_named_property(env, exports, "promises", promises) != napi_ok) {
      ovlix::node::throw_js_error(*api, env, ErrorCode::kGenericFailure,
                                  "Failed to register `promises`");
      return nullptr;
    }
  } catch (...) {
    return ovlix::node::throw_js_error(*api, env, ErrorCode::kGenericFailure, "internal error");
  }
  return exports;
}
