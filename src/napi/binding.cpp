/*
 * Turns a JavaScript call's arguments into C++ values, and C++ results and errors into JavaScript
 * values, through the function table in NodeApi. JsCall::read captures the arguments, `this` and
 * data pointer once; the conversions then work on those captured handles by index. Failures come
 * back as Result errors and nothing is thrown here until throw_js_error or one of its wrappers is
 * called. An exception raised by JavaScript itself stays pending and takes precedence over the
 * error text. The handles belong to the running callback, so a JsCall must not be kept after it
 * returns.
 */
#include "napi/binding.h"

namespace ovlix::node {
namespace {

// The words used after "got" in conversion messages. They follow Node-API's types, so null is
// "null" rather than "object", while arrays and Buffers both read as "object".
const char* type_name(napi_valuetype type) {
  switch (type) {
    case napi_undefined: return "undefined";
    case napi_null: return "null";
    case napi_boolean: return "boolean";
    case napi_number: return "number";
    case napi_string: return "string";
    case napi_symbol: return "symbol";
    case napi_object: return "object";
    case napi_function: return "function";
    case napi_external: return "external";
    case napi_bigint: return "bigint";
  }
  return "unknown";
}

// Holds a byte for zero-length Buffers, which must still be copied from a
// readable address.
const uint8_t kNoBytes = 0;

}  // namespace

napi_value make_js_error(const NodeApi& api, napi_env env, ErrorCode code,
                         std::string_view message) {
  const std::string_view code_text =
      code == ErrorCode::kInvalidArg ? "InvalidArg" : "GenericFailure";
  napi_value code_value = nullptr;
  napi_value message_value = nullptr;
  napi_value error = nullptr;
  if (api.napi_create_string_utf8(env, code_text.data(), code_text.size(), &code_value) != napi_ok ||
      api.napi_create_string_utf8(env, message.data(), message.size(), &message_value) != napi_ok) {
    return nullptr;
  }
  // The two creators share one signature, so the choice is made once and a single call below
  // serves both.
  const auto create = code == ErrorCode::kInvalidArg ? api.napi_create_type_error
                                                     : api.napi_create_error;
  if (create(env, code_value, message_value, &error) != napi_ok) return nullptr;
  return error;
}

napi_value throw_js_error(const NodeApi& api, napi_env env, ErrorCode code,
                          std::string_view message) {
  bool pending = false;
  // A pending exception is usually the real cause, such as one thrown inside JSON.stringify, and
  // must not be replaced by a vaguer message. When the state cannot be read, nothing is thrown
  // either.
  if (api.napi_is_exception_pending(env, &pending) != napi_ok || pending) return nullptr;
  if (napi_value error = make_js_error(api, env, code, message)) api.napi_throw(env, error);
  return nullptr;
}

napi_value JsCall::failure_value(ErrorCode code, std::string_view message) const {
  bool pending = false;
  napi_value exception = nullptr;
  // Taking the exception also clears it. For example, when a toJSON method throws, json_text
  // returns an error and leaves the exception pending; this then returns that very exception, and
  // `code` and `message` go unused.
  if (api_.napi_is_exception_pending(env_, &pending) == napi_ok && pending &&
      api_.napi_get_and_clear_last_exception(env_, &exception) == napi_ok) {
    return exception;
  }
  return make_js_error(api_, env_, code, message);
}

Result<JsCall> JsCall::read(napi_env env, napi_callback_info info, const char* function,
                            size_t count) {
  // Registration only succeeds with a complete table, so it is there.
  JsCall call(*node_api(), env, function);
  // Goes in as the room in `arguments_` and comes out as the number of arguments passed. `count`
  // must not exceed kMaxArguments, the size of that array. Node-API fills the slots of missing
  // arguments with undefined, so every index below `count` can be converted.
  size_t available = count;
  if (call.api_.napi_get_cb_info(env, info, &available, call.arguments_.data(), &call.this_,
                                 &call.data_) != napi_ok) {
    return make_error(std::string(function) + ": Node-API could not supply the call's arguments");
  }
  return call;
}

// `this`, the data pointer and all argument slots stay null in such a frame, so only the functions
// that make values or errors are of use on it.
JsCall JsCall::outside_call(napi_env env, const char* function) {
  return JsCall(*node_api(), env, function);
}

// `index` counts from zero but the message counts from one: index 1 given a number where a Buffer
// is needed reads "argument 2 must be a Buffer, got number".
Error JsCall::wrong_type(size_t index, const char* expected) const {
  napi_valuetype type = napi_undefined;
  const char* actual = api_.napi_typeof(env_, arguments_[index], &type) == napi_ok
                           ? type_name(type) : "unknown";
  return make_error(std::string(function_) + ": argument " + std::to_string(index + 1) +
                    " must be " + expected + ", got " + actual);
}

Error JsCall::wrong_receiver(const char* expected) const {
  napi_valuetype type = napi_undefined;
  // The null test covers a frame from outside_call, which has no `this`; the message then says
  // "unknown".
  const char* actual = this_ != nullptr && api_.napi_typeof(env_, this_, &type) == napi_ok
                           ? type_name(type) : "unknown";
  return make_error(std::string(function_) + ": `this` must be " + expected + ", got " + actual);
}

Result<ByteView> JsCall::buffer(size_t index) const {
  bool is_buffer = false;
  if (api_.napi_is_buffer(env_, arguments_[index], &is_buffer) != napi_ok || !is_buffer) {
    return wrong_type(index, "a Buffer");
  }
  void* data = nullptr;
  size_t size = 0;
  if (api_.napi_get_buffer_info(env_, arguments_[index], &data, &size) != napi_ok) {
    return wrong_type(index, "a Buffer");
  }
  // The view borrows the Buffer's memory without copying it. An empty Buffer may come with a null
  // address, and its size is then forced to zero.
  return ByteView(static_cast<const uint8_t*>(data), data == nullptr ? 0 : size);
}

// The type is checked first and nothing is coerced: a number is refused, not turned into its
// digits.
Result<std::string> JsCall::text(size_t index) const {
  napi_valuetype type = napi_undefined;
  if (api_.napi_typeof(env_, arguments_[index], &type) != napi_ok || type != napi_string) {
    return wrong_type(index, "a string");
  }
  return string_value(arguments_[index], index);
}

// Two passes: the first, with no destination, only measures the UTF-8 length in bytes, and the
// second copies. `index` serves the error message alone, since `value` may be a string that
// stringify made and not the argument itself.
Result<std::string> JsCall::string_value(napi_value value, size_t index) const {
  size_t length = 0;
  if (api_.napi_get_value_string_utf8(env_, value, nullptr, 0, &length) != napi_ok) {
    return wrong_type(index, "a string");
  }
  // The string's own terminator makes room for the one Node-API writes.
  std::string text(length, '\0');
  size_t written = 0;
  // The capacity counts the terminator but both lengths leave it out: "é" measures 2, is read with
  // a capacity of 3 and gives `written` 2.
  if (api_.napi_get_value_string_utf8(env_, value, text.data(), length + 1, &written) != napi_ok) {
    return wrong_type(index, "a string");
  }
  text.resize(written);
  return text;
}

Result<std::string> JsCall::json_text(size_t index) const {
  const napi_value value = arguments_[index];
  napi_valuetype type = napi_undefined;
  if (api_.napi_typeof(env_, value, &type) != napi_ok) return wrong_type(index, "a string");
  // A string is handed on unparsed, so malformed JSON in it is not noticed here.
  if (type == napi_string) return text(index);
  constexpr const char* kExpected = "a string or an object";
  // Null has a type of its own in Node-API and is refused here, as are undefined and functions.
  if (type != napi_object) return wrong_type(index, kExpected);
  // Arrays and binary data would make valid JSON that is not an options
  // object; they are refused like any other wrong type.
  bool array = false;
  bool typed = false;
  bool binary = false;
  // A Buffer is a Uint8Array, so the typed array test catches it. Each flag is looked at only
  // after its own query succeeded, and a failed query counts as a refusal.
  if (api_.napi_is_array(env_, value, &array) != napi_ok || array ||
      api_.napi_is_typedarray(env_, value, &typed) != napi_ok || typed ||
      api_.napi_is_arraybuffer(env_, value, &binary) != napi_ok || binary) {
    return wrong_type(index, kExpected);
  }
  return stringify(value, index);
}

Result<std::string> JsCall::stringify(napi_value value, size_t index) const {
  napi_value global = nullptr;
  napi_value json = nullptr;
  napi_value function = nullptr;
  napi_value written = nullptr;
  if (api_.napi_get_global(env_, &global) != napi_ok ||
      api_.napi_get_named_property(env_, global, "JSON", &json) != napi_ok ||
      api_.napi_get_named_property(env_, json, "stringify", &function) != napi_ok) {
    return make_error(std::string(function_) + ": JSON.stringify is not available");
  }
  // `json` is passed as the receiver, so the call behaves like JSON.stringify(value) in a script.
  // It can run the caller's code, such as getters and toJSON methods.
  if (api_.napi_call_function(env_, json, function, 1, &value, &written) != napi_ok) {
    // The exception JSON.stringify threw (a cycle, a BigInt) stays pending.
    return make_error(std::string(function_) + ": argument " + std::to_string(index + 1) +
                      " could not be written as JSON");
  }
  // An object whose toJSON gives undefined has no JSON text.
  napi_valuetype type = napi_undefined;
  if (api_.napi_typeof(env_, written, &type) != napi_ok || type != napi_string) {
    return wrong_type(index, "a string or an object with a JSON form");
  }
  return string_value(written, index);
}

// Uses the engine's own parser, so the result is made of ordinary JavaScript values.
Result<napi_value> JsCall::parse_json(std::string_view text) const {
  napi_value global = nullptr;
  napi_value json = nullptr;
  napi_value function = nullptr;
  napi_value argument = nullptr;
  napi_value parsed = nullptr;
  if (api_.napi_get_global(env_, &global) != napi_ok ||
      api_.napi_get_named_property(env_, global, "JSON", &json) != napi_ok ||
      api_.napi_get_named_property(env_, json, "parse", &function) != napi_ok) {
    return make_error(std::string(function_) + ": JSON.parse is not available");
  }
  OVLIX_TRY_ASSIGN(argument, new_string(text));
  // JSON.parse throws a SyntaxError on malformed text; it stays pending, and throw_js_error or
  // failure_value will then prefer it to this message.
  if (api_.napi_call_function(env_, json, function, 1, &argument, &parsed) != napi_ok) {
    return make_error(std::string(function_) + ": the library's report is not JSON");
  }
  return parsed;
}

Result<bool> JsCall::flag(size_t index) const {
  napi_valuetype type = napi_undefined;
  bool value = false;
  // The value is read only once the type is known to be boolean, so truthy values such as 1 or
  // "true" are refused instead of converted.
  if (api_.napi_typeof(env_, arguments_[index], &type) != napi_ok || type != napi_boolean ||
      api_.napi_get_value_bool(env_, arguments_[index], &value) != napi_ok) {
    return wrong_type(index, "a boolean");
  }
  return value;
}

// The bytes are copied into memory that JavaScript manages, so the caller may release its own as
// soon as this returns.
Result<napi_value> JsCall::new_buffer(ByteView bytes) const {
  napi_value buffer = nullptr;
  void* copy = nullptr;
  const void* source = bytes.empty() ? &kNoBytes : bytes.data();
  // Node-API insists on somewhere to put the new Buffer's address, though `copy` is not needed
  // afterwards.
  if (api_.napi_create_buffer_copy(env_, bytes.size(), source, &copy, &buffer) != napi_ok) {
    return make_error("could not create a Buffer");
  }
  return buffer;
}

Result<napi_value> JsCall::new_string(std::string_view text) const {
  napi_value value = nullptr;
  // The size is passed explicitly, so the view needs no terminator and may contain zero bytes.
  if (api_.napi_create_string_utf8(env_, text.data(), text.size(), &value) != napi_ok) {
    return make_error("could not create a string");
  }
  return value;
}

Result<napi_value> JsCall::new_object() const {
  napi_value object = nullptr;
  if (api_.napi_create_object(env_, &object) != napi_ok) {
    return make_error("could not create an object");
  }
  return object;
}

// `name` has to be null-terminated, as no length goes with it. An ordinary assignment is made, so
// an existing property of that name is overwritten.
Result<void> JsCall::set_property(napi_value object, const char* name, napi_value value) const {
  if (api_.napi_set_named_property(env_, object, name, value) != napi_ok) {
    return make_error(std::string("could not set the property ") + name);
  }
  return {};
}

Result<napi_value> JsCall::undefined() const {
  napi_value value = nullptr;
  if (api_.napi_get_undefined(env_, &value) != napi_ok) return make_error("no undefined value");
  return value;
}

}  // namespace ovlix::node
