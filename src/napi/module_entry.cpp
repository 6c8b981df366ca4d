// The entry point Node.js looks for when it loads libovlix.so as an addon.
// A C program never calls it, so nothing here runs outside Node.js.
#include <span>
#include <string>

#include <node_api.h>

#include "napi/binding.h"
#include "napi/module_functions.h"
#include "napi/node_api_table.h"
#include "napi/operations.h"
#include "napi/signer_class.h"
#include "ovlix.h"

namespace {

using ovlix::node::ErrorCode;
using ovlix::node::NodeApi;
using ovlix::node::Operation;

// Sets `operation` as the function `name` of `target`; false after throwing
// the registration error.
bool register_function(const NodeApi& api, napi_env env, napi_value target, const char* name,
                       const Operation& operation, napi_callback callback,
                       const std::string& prefix) {
  napi_value js_function = nullptr;
  if (api.napi_create_function(env, name, NAPI_AUTO_LENGTH, callback,
                               const_cast<Operation*>(&operation), &js_function) != napi_ok ||
      api.napi_set_named_property(env, target, name, js_function) != napi_ok) {
    ovlix::node::throw_js_error(api, env, ErrorCode::kGenericFailure,
                                "Failed to register function `" + prefix + operation.c_name + "`");
    return false;
  }
  return true;
}

// Sets one function per operation on `target`, under its own name.
bool register_functions(const NodeApi& api, napi_env env, napi_value target,
                        std::span<const Operation> list, napi_callback callback,
                        const std::string& prefix) {
  for (const Operation& operation : list) {
    if (!register_function(api, env, target, operation.js_name, operation, callback, prefix)) {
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
    using ovlix::node::call_in_pool;
    using ovlix::node::call_now;
    // The eleven synchronous functions first, then `promises` with the same
    // names, then the later functions (in `promises` after the eleven) and
    // the Signer class (in `promises`: openSigner), then the two phases of
    // signing with an outside key.
    if (!register_functions(*api, env, exports, ovlix::node::operations(), call_now, "")) {
      return nullptr;
    }
    napi_value promises = nullptr;
    if (api->napi_create_object(env, &promises) != napi_ok ||
        !register_functions(*api, env, promises, ovlix::node::operations(), call_in_pool,
                            "promises.") ||
        !register_functions(*api, env, promises, ovlix::node::later_operations(), call_in_pool,
                            "promises.") ||
        !register_function(*api, env, promises, "openSigner",
                           ovlix::node::signer_open_operation(), call_in_pool, "promises.") ||
        !register_functions(*api, env, promises, ovlix::node::two_phase_operations(), call_in_pool,
                            "promises.") ||
        !register_function(*api, env, promises, "openSignerPkcs11",
                           ovlix::node::signer_open_pkcs11_operation(), call_in_pool, "promises.") ||
        api->napi_set_named_property(env, exports, "promises", promises) != napi_ok) {
      ovlix::node::throw_js_error(*api, env, ErrorCode::kGenericFailure,
                                  "Failed to register `promises`");
      return nullptr;
    }
    if (!register_functions(*api, env, exports, ovlix::node::later_operations(), call_now, "")) {
      return nullptr;
    }
    const ovlix::Result<napi_value> signer_class = ovlix::node::define_signer_class(env);
    if (!signer_class ||
        api->napi_set_named_property(env, exports, "Signer", *signer_class) != napi_ok) {
      ovlix::node::throw_js_error(*api, env, ErrorCode::kGenericFailure,
                                  "Failed to register `Signer`");
      return nullptr;
    }
    if (!register_functions(*api, env, exports, ovlix::node::two_phase_operations(), call_now, "")) {
      return nullptr;
    }
  } catch (...) {
    return ovlix::node::throw_js_error(*api, env, ErrorCode::kGenericFailure, "internal error");
  }
  return exports;
}
