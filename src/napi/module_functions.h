// The eleven functions of the JavaScript module, each a thin layer over the
// C export with the same job.
#pragma once

#include <span>

#include <node_api.h>

namespace ovlix::node {

struct ModuleFunction {
  const char* js_name;  // the property on the module's exports
  const char* c_name;   // the C export's name without "ovlix_"
  napi_callback callback;
};

// In registration order.
std::span<const ModuleFunction> module_functions();

}  // namespace ovlix::node
