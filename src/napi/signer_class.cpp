#include "napi/signer_class.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "napi/module_functions.h"
#include "napi/operations.h"

namespace ovlix::node {
namespace {

// Marks the objects that carry a signer share (a Signer and its `promises`),
// so that an object another addon wrapped is never taken for one.
constexpr napi_type_tag kSignerTag{0x6f766c69782d7369ULL, 0x676e65722d736861ULL};

// What napi_wrap attaches to such an object; freed by its finalizer, which
// drops the object's share of the handle.
struct SignerShare {
  std::shared_ptr<OpenSigner> signer;
};

// Per environment (main thread or worker): the class, to make Signer
// objects when a call opens a handle.
struct ModuleState {
  napi_ref signer_class = nullptr;
};

// Set only by new_signer_object around its napi_new_instance call, so that
// `new Signer()` from JavaScript finds nothing to take.
thread_local const std::shared_ptr<OpenSigner>* share_being_made = nullptr;

void delete_share(napi_env /*env*/, void* data, void* /*hint*/) {
  delete static_cast<SignerShare*>(data);
}

void delete_state(napi_env env, void* data, void* /*hint*/) {
  auto* state = static_cast<ModuleState*>(data);
  if (state->signer_class != nullptr) node_api()->napi_delete_reference(env, state->signer_class);
  delete state;
}

// Gives `object` a share of `signer` and the tag.
Result<void> attach_share(const JsCall& call, napi_value object,
                          const std::shared_ptr<OpenSigner>& signer) {
  const NodeApi& api = call.api();
  auto share = std::make_unique<SignerShare>(SignerShare{signer});
  if (api.napi_wrap(call.env(), object, share.get(), delete_share, nullptr, nullptr) != napi_ok) {
    return make_error("could not attach the signer to its object");
  }
  share.release();  // the finalizer frees it
  if (api.napi_type_tag_object(call.env(), object, &kSignerTag) != napi_ok) {
    return make_error("could not mark the signer's object");
  }
  return {};
}

// A method as a named function value: Node-API leaves the functions it makes
// for static methods and plain objects without a `name`.
Result<napi_property_descriptor> named_method(napi_env env, const char* name,
                                              napi_callback callback, const void* data,
                                              napi_property_attributes attributes) {
  napi_value function = nullptr;
  if (node_api()->napi_create_function(env, name, NAPI_AUTO_LENGTH, callback,
                                       const_cast<void*>(data), &function) != napi_ok) {
    return make_error(std::string("could not make the function ") + name);
  }
  return napi_property_descriptor{name,    nullptr,    nullptr, nullptr, nullptr,
                                  function, attributes, nullptr};
}

// A new Signer's own state: its share, and `promises` holding the Promise
// twins of signPdf and cms with a share of their own (so a detached
// `promises` object keeps the handle open while it is reachable).
Result<void> set_up(const JsCall& call, napi_value self, const std::shared_ptr<OpenSigner>& signer) {
  const NodeApi& api = call.api();
  OVLIX_TRY(attach_share(call, self, signer));
  OVLIX_TRY_ASSIGN(const napi_value promises, call.new_object());
  OVLIX_TRY(attach_share(call, promises, signer));
  std::vector<napi_property_descriptor> twins;
  for (const Operation& operation : signer_methods()) {
    OVLIX_TRY_ASSIGN(const napi_property_descriptor twin,
                     named_method(call.env(), operation.js_name, call_in_pool, &operation,
                                  napi_default_jsproperty));
    twins.push_back(twin);
  }
  if (api.napi_define_properties(call.env(), promises, twins.size(), twins.data()) != napi_ok) {
    return make_error("could not define the signer's Promise methods");
  }
  const napi_property_descriptor own{"promises", nullptr, nullptr, nullptr, nullptr,
                                     promises, napi_enumerable, nullptr};
  if (api.napi_define_properties(call.env(), self, 1, &own) != napi_ok) {
    return make_error("could not set the signer's promises");
  }
  return {};
}

napi_value construct(napi_env env, napi_callback_info info) {
  const NodeApi& api = *node_api();
  // No C++ exception may reach Node.js.
  try {
    Result<JsCall> call = JsCall::read(env, info, "Signer", 0);
    if (!call) return throw_js_error(api, env, ErrorCode::kGenericFailure, call.message());
    const std::shared_ptr<OpenSigner>* signer = std::exchange(share_being_made, nullptr);
    if (signer == nullptr) {
      return call->throw_conversion_error(
          "Signer: open one with Signer.open(pfx, options) or promises.openSigner(pfx, options), "
          "not with new");
    }
    if (const Result<void> made = set_up(*call, call->receiver(), *signer); !made) {
      return call->throw_error(made.message());
    }
    return call->receiver();
  } catch (...) {
    return throw_js_error(api, env, ErrorCode::kGenericFailure, "internal error");
  }
}

napi_value close_method(napi_env env, napi_callback_info info) {
  const NodeApi& api = *node_api();
  try {
    Result<JsCall> call = JsCall::read(env, info, "Signer.close", 0);
    if (!call) return throw_js_error(api, env, ErrorCode::kGenericFailure, call.message());
    const Result<std::shared_ptr<OpenSigner>> signer = signer_of_receiver(*call);
    if (!signer) return call->throw_conversion_error(signer.message());
    (*signer)->close();
    const Result<napi_value> nothing = call->undefined();
    return nothing ? *nothing : call->throw_error(nothing.message());
  } catch (...) {
    return throw_js_error(api, env, ErrorCode::kGenericFailure, "internal error");
  }
}

}  // namespace

Result<napi_value> define_signer_class(napi_env env) {
  const NodeApi& api = *node_api();
  const Operation& open = signer_open_operation();
  OVLIX_TRY_ASSIGN(const napi_property_descriptor open_method,
                   named_method(env, open.js_name, call_now, &open,
                                static_cast<napi_property_attributes>(napi_static |
                                                                      napi_default_method)));
  const Operation& open_pkcs11 = signer_open_pkcs11_operation();
  OVLIX_TRY_ASSIGN(const napi_property_descriptor open_pkcs11_method,
                   named_method(env, open_pkcs11.js_name, call_now, &open_pkcs11,
                                static_cast<napi_property_attributes>(napi_static |
                                                                      napi_default_method)));
  const napi_property_descriptor statics[] = {open_method, open_pkcs11_method};
  napi_value signer_class = nullptr;
  if (api.napi_define_class(env, "Signer", NAPI_AUTO_LENGTH, construct, nullptr, 2, statics,
                            &signer_class) != napi_ok) {
    return make_error("could not define the Signer class");
  }
  // The methods are plain functions set on the prototype afterwards: one
  // that Node-API defines with the class refuses a foreign `this` with V8's
  // bare "Illegal invocation" before our check could say what is wrong.
  std::vector<napi_property_descriptor> methods;
  for (const Operation& operation : signer_methods()) {
    OVLIX_TRY_ASSIGN(const napi_property_descriptor sync_method,
                     named_method(env, operation.js_name, call_now, &operation,
                                  napi_default_method));
    methods.push_back(sync_method);
  }
  OVLIX_TRY_ASSIGN(const napi_property_descriptor close,
                   named_method(env, "close", close_method, nullptr, napi_default_method));
  methods.push_back(close);
  napi_value prototype = nullptr;
  if (api.napi_get_named_property(env, signer_class, "prototype", &prototype) != napi_ok ||
      api.napi_define_properties(env, prototype, methods.size(), methods.data()) != napi_ok) {
    return make_error("could not define the Signer methods");
  }
  auto state = std::make_unique<ModuleState>();
  if (api.napi_create_reference(env, signer_class, 1, &state->signer_class) != napi_ok) {
    return make_error("could not keep the Signer class");
  }
  if (api.napi_set_instance_data(env, state.get(), delete_state, nullptr) != napi_ok) {
    api.napi_delete_reference(env, state->signer_class);
    return make_error("could not keep the Signer class");
  }
  state.release();  // delete_state frees it with the environment
  return signer_class;
}

Result<napi_value> new_signer_object(const JsCall& call, std::shared_ptr<OpenSigner> signer) {
  const NodeApi& api = call.api();
  void* data = nullptr;
  napi_value signer_class = nullptr;
  if (api.napi_get_instance_data(call.env(), &data) != napi_ok || data == nullptr ||
      api.napi_get_reference_value(call.env(), static_cast<ModuleState*>(data)->signer_class,
                                   &signer_class) != napi_ok ||
      signer_class == nullptr) {
    return make_error("the Signer class is not defined in this environment");
  }
  napi_value object = nullptr;
  share_being_made = &signer;
  const napi_status made = api.napi_new_instance(call.env(), signer_class, 0, nullptr, &object);
  share_being_made = nullptr;
  // When the constructor threw, its exception stays pending.
  if (made != napi_ok) return make_error("could not make a Signer");
  return object;
}

Result<std::shared_ptr<OpenSigner>> signer_of_receiver(const JsCall& call) {
  const NodeApi& api = call.api();
  const napi_value self = call.receiver();
  napi_valuetype type = napi_undefined;
  bool tagged = false;
  void* share = nullptr;
  if (self == nullptr || api.napi_typeof(call.env(), self, &type) != napi_ok ||
      type != napi_object ||
      api.napi_check_object_type_tag(call.env(), self, &kSignerTag, &tagged) != napi_ok ||
      !tagged || api.napi_unwrap(call.env(), self, &share) != napi_ok || share == nullptr) {
    return call.wrong_receiver("a Signer");
  }
  return static_cast<SignerShare*>(share)->signer;
}

}  // namespace ovlix::node
