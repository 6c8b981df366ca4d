// The module's functions: each operation (operations.h) as a synchronous
// function, and again as a Promise-returning one whose C call runs on the
// libuv thread pool. Both are created with the operation's description as
// their data pointer.
#pragma once

#include <node_api.h>

namespace ovlix::node {

// Returns the result, or throws; the C call runs on the calling thread.
napi_value call_now(napi_env env, napi_callback_info info);

// Returns a Promise at once. Argument errors reject it with the error the
// synchronous function throws; the C call runs on the thread pool.
napi_value call_in_pool(napi_env env, napi_callback_info info);

}  // namespace ovlix::node
