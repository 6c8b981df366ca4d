// The Node-API functions the module uses, looked up in the hosting process
// when the module registers. Calling them directly would leave undefined
// symbols in libovlix.so, and a C program that loads the library (where no
// Node.js is present) could not satisfy them.
#pragma once

#include <node_api.h>

namespace ovlix::node {

#define OVLIX_NODE_API_FUNCTIONS(X) \
  X(napi_get_cb_info)               \
  X(napi_typeof)                    \
  X(napi_is_buffer)                 \
  X(napi_get_buffer_info)           \
  X(napi_get_value_string_utf8)     \
  X(napi_get_value_bool)            \
  X(napi_get_undefined)             \
  X(napi_create_buffer_copy)        \
  X(napi_create_string_utf8)        \
  X(napi_create_object)             \
  X(napi_create_function)           \
  X(napi_set_named_property)        \
  X(napi_create_error)              \
  X(napi_create_type_error)         \
  X(napi_throw)                     \
  X(napi_is_exception_pending)       \
  X(napi_get_and_clear_last_exception) \
  X(napi_is_array)                  \
  X(napi_is_typedarray)             \
  X(napi_is_arraybuffer)            \
  X(napi_get_global)                \
  X(napi_get_named_property)        \
  X(napi_call_function)             \
  X(napi_create_promise)            \
  X(napi_resolve_deferred)          \
  X(napi_reject_deferred)           \
  X(napi_create_async_work)         \
  X(napi_queue_async_work)          \
  X(napi_delete_async_work)         \
  X(napi_define_class)              \
  X(napi_define_properties)         \
  X(napi_new_instance)              \
  X(napi_wrap)                      \
  X(napi_unwrap)                    \
  X(napi_type_tag_object)           \
  X(napi_check_object_type_tag)     \
  X(napi_create_reference)          \
  X(napi_delete_reference)          \
  X(napi_get_reference_value)       \
  X(napi_set_instance_data)         \
  X(napi_get_instance_data)

// One pointer per function, named and typed as Node-API declares it.
struct NodeApi {
#define OVLIX_NODE_API_MEMBER(name) decltype(&::name) name;
  OVLIX_NODE_API_FUNCTIONS(OVLIX_NODE_API_MEMBER)
#undef OVLIX_NODE_API_MEMBER
};

// The table, resolved once per process; null when any function is missing
// (the process is not a Node.js host).
const NodeApi* node_api();

}  // namespace ovlix::node
