// The entry point Node.js looks for when it loads libovlix.so as an addon.
// A C program never calls it, so nothing here runs outside Node.js.
#include <string>

#include <node_api.h>

#include "napi/binding.h"
#include "napi/module_functions.h"
#include "napi/node_api_table.h"
#include "ovlix.h"

using ovlix::node::ErrorCode;

extern "C" OVLIX_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  const ovlix::node::NodeApi* api = ovlix::node::node_api();
  if (api == nullptr) return nullptr;  // not a Node.js process: nothing to register with
  try {
    for (const ovlix::node::ModuleFunction& function : ovlix::node::module_functions()) {
      napi_value js_function = nullptr;
      if (api->napi_create_function(env, function.js_name, NAPI_AUTO_LENGTH, function.callback,
                                    nullptr, &js_function) != napi_ok ||
          api->napi_set_named_property(env, exports, function.js_name, js_function) != napi_ok) {
        return ovlix::node::throw_js_error(
            *api, env, ErrorCode::kGenericFailure,
            std::string("Failed to register function `") + function.c_name + "`");
      }
    }
  } catch (...) {
    return ovlix::node::throw_js_error(*api, env, ErrorCode::kGenericFailure, "internal error");
  }
  return exports;
}
