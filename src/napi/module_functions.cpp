/*
 * Carries one synchronous call from JavaScript through the operation named by the callback's data
 * pointer: read the arguments, run the C call, convert the outputs, with each failure thrown as a
 * JavaScript error.
 */
#include "napi/module_functions.h"

#include "napi/binding.h"
#include "napi/operations.h"

namespace ovlix::node {

napi_value call_now(napi_env env, napi_callback_info info) {
  // No C++ exception may reach Node.js.
  try {
    Result<JsCall> call = JsCall::read(env, info, "ovlix", JsCall::kMaxArguments);
    if (!call) return throw_js_error(*node_api(), env, ErrorCode::kGenericFailure, call.message());
    const Operation& operation = *static_cast<const Operation*>(call->data());
    call->describe_as(operation.message_name());
    CallInputs inputs;
    if (auto failure = read_inputs(*call, operation, inputs)) {
      return throw_js_error(call->api(), env, failure->code, failure->message);
    }
    CallOutputs outputs;
    // A failing C call does not throw here; it leaves its status in `outputs`, which result_value
    // turns into the error.
    operation.run(inputs, outputs);
    const Result<napi_value> value = result_value(*call, operation, outputs);
    return value ? *value : call->throw_error(value.message());
  } catch (...) {
    return throw_js_error(*node_api(), env, ErrorCode::kGenericFailure, "internal error");
  }
}

}  // namespace ovlix::node
