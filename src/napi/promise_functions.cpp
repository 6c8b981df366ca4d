// The Promise-returning functions: arguments are read and checked on the
// JavaScript thread exactly as the synchronous functions read them, the C
// call runs on the libuv thread pool (napi_create_async_work), and the
// Promise settles back on the JavaScript thread.
#include <array>
#include <memory>

#include "napi/binding.h"
#include "napi/module_functions.h"
#include "napi/operations.h"

namespace ovlix::node {
namespace {

// One Promise-returning call. It owns copies of its byte arguments:
// JavaScript may change, transfer or drop its Buffers while the C call runs.
struct PoolCall {
  explicit PoolCall(const Operation& operation) : operation(operation) {}
  ~PoolCall() {
    for (Bytes& copy : copies) wipe(copy);  // a PKCS#12 or PEM key among them
  }
  PoolCall(const PoolCall&) = delete;
  PoolCall& operator=(const PoolCall&) = delete;

  const Operation& operation;
  std::array<Bytes, 2> copies;
  CallInputs inputs;
  CallOutputs outputs;
  bool failed_unexpectedly = false;
  napi_deferred deferred = nullptr;
  napi_async_work work = nullptr;
};

// On a pool thread: the C call only, no JavaScript value.
void execute(napi_env /*env*/, void* data) {
  auto* call = static_cast<PoolCall*>(data);
  try {
    call->operation.run(call->inputs, call->outputs);
  } catch (...) {
    call->failed_unexpectedly = true;
  }
}

// Back on the JavaScript thread (also when the environment is torn down
// with the work still queued: status napi_cancelled).
void complete(napi_env env, napi_status status, void* data) {
  const std::unique_ptr<PoolCall> call(static_cast<PoolCall*>(data));
  const NodeApi& api = *node_api();
  const JsCall values = JsCall::outside_call(env, call->operation.message_name());
  if (status != napi_ok || call->failed_unexpectedly) {
    api.napi_reject_deferred(env, call->deferred,
                             values.failure_value(ErrorCode::kGenericFailure, "internal error"));
  } else if (const Result<napi_value> value =
                 result_value(values, call->operation, call->outputs)) {
    api.napi_resolve_deferred(env, call->deferred, *value);
  } else {
    api.napi_reject_deferred(env, call->deferred,
                             values.failure_value(ErrorCode::kGenericFailure, value.message()));
  }
  api.napi_delete_async_work(env, call->work);
}

// Copies the byte arguments into the call and points its inputs at them.
void own_bytes(PoolCall& call) {
  for (size_t i = 0; i < call.copies.size(); ++i) {
    const ByteView given = call.inputs.bytes[i];
    call.copies[i].assign(given.begin(), given.end());
    call.inputs.bytes[i] = call.copies[i];
  }
}

// Queues the call; an error message when Node-API refuses.
Result<void> queue(const JsCall& js, std::unique_ptr<PoolCall> call) {
  const NodeApi& api = js.api();
  OVLIX_TRY_ASSIGN(const napi_value resource_name, js.new_string(call->operation.js_name));
  if (api.napi_create_async_work(js.env(), nullptr, resource_name, execute, complete, call.get(),
                                 &call->work) != napi_ok) {
    return make_error("could not create the asynchronous work");
  }
  if (api.napi_queue_async_work(js.env(), call->work) != napi_ok) {
    api.napi_delete_async_work(js.env(), call->work);
    return make_error("could not queue the asynchronous work");
  }
  call.release();  // complete() takes it back
  return {};
}

}  // namespace

napi_value call_in_pool(napi_env env, napi_callback_info info) {
  const NodeApi& api = *node_api();
  // No C++ exception may reach Node.js.
  try {
    Result<JsCall> js = JsCall::read(env, info, "ovlix", JsCall::kMaxArguments);
    if (!js) return throw_js_error(api, env, ErrorCode::kGenericFailure, js.message());
    const Operation& operation = *static_cast<const Operation*>(js->data());
    js->describe_as(operation.message_name());

    napi_deferred deferred = nullptr;
    napi_value promise = nullptr;
    if (api.napi_create_promise(env, &deferred, &promise) != napi_ok) {
      return js->throw_error("could not create a Promise");
    }
    auto call = std::make_unique<PoolCall>(operation);
    call->deferred = deferred;
    if (auto failure = read_inputs(*js, operation, call->inputs)) {
      api.napi_reject_deferred(env, deferred, js->failure_value(failure->code, failure->message));
      return promise;
    }
    own_bytes(*call);
    if (Result<void> queued = queue(*js, std::move(call)); !queued) {
      api.napi_reject_deferred(env, deferred,
                               js->failure_value(ErrorCode::kGenericFailure, queued.message()));
    }
    return promise;
  } catch (...) {
    return throw_js_error(api, env, ErrorCode::kGenericFailure, "internal error");
  }
}

}  // namespace ovlix::node
