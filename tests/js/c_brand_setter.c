/* A test-only Node.js addon that reaches libovlix.so through its C
 * interface, which JavaScript cannot call by itself. It offers
 *   setBrand(text)            -> ovlix_set_brand(text)
 *   setMetadata(pdf, json)    -> ovlix_set_metadata(...), a Buffer
 * so a test can brand the process from C, see the brand in a document written
 * through C, and only then make its first call into the ovlix module. It is
 * linked against libovlix.so and nothing else; Node.js supplies the Node-API
 * functions when it loads the addon. */
#include <node_api.h>
#include <stdlib.h>

#include "ovlix.h"

static napi_value fail(napi_env env, const char* message) {
  napi_throw_error(env, NULL, message);
  return NULL;
}

/* Copies a string argument into a fresh NUL-terminated buffer (free it). */
static char* string_argument(napi_env env, napi_value value) {
  size_t length = 0;
  char* text;
  if (napi_get_value_string_utf8(env, value, NULL, 0, &length) != napi_ok) return NULL;
  text = malloc(length + 1);
  if (text != NULL && napi_get_value_string_utf8(env, value, text, length + 1, &length) != napi_ok) {
    free(text);
    return NULL;
  }
  return text;
}

static napi_value set_brand(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value argument;
  char* brand;
  if (napi_get_cb_info(env, info, &argc, &argument, NULL, NULL) != napi_ok) return fail(env, "no arguments");
  brand = string_argument(env, argument);
  if (brand == NULL) return fail(env, "setBrand(text) takes a string");
  ovlix_set_brand(brand);
  free(brand);
  return NULL;
}

static napi_value set_metadata(napi_env env, napi_callback_info info) {
  size_t argc = 2;
  napi_value arguments[2];
  void* pdf = NULL;
  size_t pdf_len = 0;
  char* json;
  uint8_t* out = NULL;
  size_t out_len = 0;
  ovlix_status status;
  napi_value result = NULL;
  if (napi_get_cb_info(env, info, &argc, arguments, NULL, NULL) != napi_ok ||
      napi_get_buffer_info(env, arguments[0], &pdf, &pdf_len) != napi_ok) {
    return fail(env, "setMetadata(pdf, json) takes a Buffer and a string");
  }
  json = string_argument(env, arguments[1]);
  if (json == NULL) return fail(env, "setMetadata(pdf, json) takes a Buffer and a string");
  status = ovlix_set_metadata(pdf, pdf_len, json, &out, &out_len);
  free(json);
  if (status != OVLIX_OK) {
    ovlix_free(out, out_len);
    return fail(env, "ovlix_set_metadata failed");
  }
  if (napi_create_buffer_copy(env, out_len, out_len == 0 ? "" : (const void*)out, NULL, &result) != napi_ok) {
    result = fail(env, "could not create a Buffer");
  }
  ovlix_free(out, out_len);
  return result;
}

NAPI_MODULE_INIT() {
  napi_value function;
  if (napi_create_function(env, "setBrand", NAPI_AUTO_LENGTH, set_brand, NULL, &function) != napi_ok ||
      napi_set_named_property(env, exports, "setBrand", function) != napi_ok ||
      napi_create_function(env, "setMetadata", NAPI_AUTO_LENGTH, set_metadata, NULL, &function) != napi_ok ||
      napi_set_named_property(env, exports, "setMetadata", function) != napi_ok) {
    return NULL;
  }
  return exports;
}
