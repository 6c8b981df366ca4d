// The Signer class of the JavaScript module: a credential opened once
// (Signer.open, or promises.openSigner) and used for many signatures with
// signPdf and cms, synchronously or through the object's own `promises`.
// Objects are made only by those two; `new Signer()` throws.
#pragma once

#include <memory>

#include <node_api.h>

#include "base/result.h"
#include "napi/binding.h"
#include "napi/open_signer.h"

namespace ovlix::node {

// Defines the class for this environment (kept in the environment's
// instance data, so that signers can be made later) and returns it.
Result<napi_value> define_signer_class(napi_env env);

// A new Signer object holding a share of `signer`.
Result<napi_value> new_signer_object(const JsCall& call, std::shared_ptr<OpenSigner> signer);

// The handle behind the call's `this` (a Signer, or a Signer's `promises`);
// a conversion error for anything else.
Result<std::shared_ptr<OpenSigner>> signer_of_receiver(const JsCall& call);

}  // namespace ovlix::node
