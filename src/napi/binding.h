// The binding layer between Node-API and the module's functions: reading a
// call's arguments as Buffers, strings and booleans, making the values that
// go back, and throwing errors.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include <node_api.h>

#include "base/bytes.h"
#include "base/result.h"
#include "napi/node_api_table.h"

namespace ovlix::node {

// The `code` of errors raised by operations ("GenericFailure") and by
// argument conversion ("InvalidArg"), named after Node-API's statuses.
enum class ErrorCode { kGenericFailure, kInvalidArg };

// An Error (a TypeError for kInvalidArg) with `message` and a `code`
// property, not thrown; null when Node-API cannot make one.
napi_value make_js_error(const NodeApi& api, napi_env env, ErrorCode code,
                         std::string_view message);

// Throws an Error (a TypeError for kInvalidArg) with `message` and a `code`
// property, unless an exception is already pending, which is left as it is.
// Returns null, the value a callback gives back after throwing.
napi_value throw_js_error(const NodeApi& api, napi_env env, ErrorCode code,
                          std::string_view message);

class JsCall {
 public:
  static constexpr size_t kMaxArguments = 4;

  // Reads the first `count` arguments of the call (missing ones read as
  // undefined, extra ones are ignored). `function` names the JavaScript
  // function in conversion messages.
  static Result<JsCall> read(napi_env env, napi_callback_info info, const char* function,
                             size_t count);
  // A frame without arguments, for making values outside a call (when
  // asynchronous work completes).
  static JsCall outside_call(napi_env env, const char* function);

  // The pointer given when the function was created.
  void* data() const { return data_; }
  // The call's `this`.
  napi_value receiver() const { return this_; }
  // The conversion error for a `this` that is not what a method needs.
  Error wrong_receiver(const char* expected) const;
  // Names the function in conversion messages from now on (when the name
  // comes from data()).
  void describe_as(const char* function) { function_ = function; }

  // Conversions of argument `index`; a failure describes the argument.
  // Buffer bytes stay valid until the callback returns.
  Result<ByteView> buffer(size_t index) const;
  Result<std::string> text(size_t index) const;
  Result<bool> flag(size_t index) const;
  // A string as it is, or any other object (not an array, Buffer or typed
  // array) as JSON.stringify writes it. Should JSON.stringify throw, the
  // exception is left pending and the result is an error.
  Result<std::string> json_text(size_t index) const;

  Result<napi_value> new_buffer(ByteView bytes) const;
  Result<napi_value> new_string(std::string_view text) const;
  Result<napi_value> new_object() const;
  // The value JSON.parse makes of `text`. Should JSON.parse throw, the
  // exception is left pending and the result is an error.
  Result<napi_value> parse_json(std::string_view text) const;
  Result<void> set_property(napi_value object, const char* name, napi_value value) const;
  Result<napi_value> undefined() const;

  napi_value throw_error(std::string_view message) const {
    return throw_js_error(api_, env_, ErrorCode::kGenericFailure, message);
  }
  napi_value throw_conversion_error(std::string_view message) const {
    return throw_js_error(api_, env_, ErrorCode::kInvalidArg, message);
  }
  // The value to reject a promise with: a pending exception (taken, so that
  // none is left pending), else a new Error as throw_js_error makes it.
  napi_value failure_value(ErrorCode code, std::string_view message) const;

  napi_env env() const { return env_; }
  const NodeApi& api() const { return api_; }

 private:
  JsCall(const NodeApi& api, napi_env env, const char* function)
      : api_(api), env_(env), function_(function) {}
  Error wrong_type(size_t index, const char* expected) const;
  Result<std::string> stringify(napi_value value, size_t index) const;
  Result<std::string> string_value(napi_value value, size_t index) const;

  const NodeApi& api_;
  napi_env env_;
  const char* function_;
  void* data_ = nullptr;
  napi_value this_ = nullptr;
  std::array<napi_value, kMaxArguments> arguments_{};
};

}  // namespace ovlix::node
