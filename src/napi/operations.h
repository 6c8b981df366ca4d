// The operations of the JavaScript module, described once: what each reads
// from JavaScript, the C export it calls, and what it gives back. The
// synchronous functions and the Promise-returning ones run the same
// descriptions, so both convert, brand and fail alike. The eleven first
// functions come first; the later ones (reports, file signing, signer
// handles) are registered after `promises`.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <node_api.h>

#include "base/bytes.h"
#include "base/result.h"
#include "napi/binding.h"
#include "napi/open_signer.h"
#include "ovlix.h"

namespace ovlix::node {

enum class ArgumentKind {
  kBytes,     // a Buffer
  kJson,      // a JSON text, or an object written as one
  kPassword,  // a string
  kFlag,      // a boolean
  kPath,      // a string naming a file
};

enum class ResultShape {
  kBuffer,     // a Buffer from the first output
  kPrepared,   // { prepared, bytesToSign } from both outputs
  kVersion,    // the version text
  kUndefined,  // nothing
  kReport,     // the JSON text of the first output, parsed
  kSigner,     // a Signer object over the handle the call opened
  kBegun,      // { state, toSign, info } from begin_signature and the state's info
};

// A call's arguments as the C export takes them. The byte views point into
// the caller's Buffers (synchronous calls) or into copies the call owns
// (asynchronous ones).
struct CallInputs {
  std::array<ByteView, 2> bytes{};
  std::string text;  // options, metadata or password: wiped when the inputs go
  bool flag = false;
  std::array<std::string, 2> paths;
  // The signer of a method call (`this`); held until the inputs go, so the
  // handle stays open for the call.
  std::shared_ptr<OpenSigner> signer;

  CallInputs() = default;
  ~CallInputs() { wipe(text.data(), text.size()); }
  CallInputs(const CallInputs&) = delete;
  CallInputs& operator=(const CallInputs&) = delete;
};

// A buffer handed out by a C export, released as soon as it goes out of
// scope: JavaScript only ever sees copies.
class CBuffer {
 public:
  CBuffer() = default;
  ~CBuffer() { ovlix_free(data_, size_); }
  CBuffer(const CBuffer&) = delete;
  CBuffer& operator=(const CBuffer&) = delete;

  uint8_t** data_out() { return &data_; }
  size_t* size_out() { return &size_; }
  // Empty buffers carry a placeholder pointer that must not be read.
  ByteView bytes() const { return size_ == 0 ? ByteView() : ByteView(data_, size_); }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

struct CallOutputs {
  ovlix_status status = OVLIX_OK;
  CBuffer first;   // the result, or the message when status is not OVLIX_OK
  CBuffer second;  // prepare's bytes to sign, begin_signature's to_sign
  CBuffer third;   // begin_signature's state info (JSON)
  // The handle a signer call opened; closed again unless a Signer takes it.
  std::shared_ptr<OpenSigner> opened;
};

struct Operation {
  const char* js_name;  // the property on the module's exports
  const char* c_name;   // the C export's name without "ovlix_"
  size_t argument_count;
  std::array<ArgumentKind, JsCall::kMaxArguments> arguments;
  ResultShape shape;
  // The C call. Touches no JavaScript value, so it may run on any thread.
  void (*run)(const CallInputs& inputs, CallOutputs& outputs);
  // A method of Signer objects: `this` gives the handle.
  bool on_signer = false;
  // The name in error messages, when it is not js_name ("Signer.open").
  const char* label = nullptr;

  const char* message_name() const { return label != nullptr ? label : js_name; }
};

// The eleven, in registration order.
std::span<const Operation> operations();
// verify, documentInfo and signPfxFile, registered after `promises` (and in
// it after the eleven).
std::span<const Operation> later_operations();
// beginSignature and finishSignature, registered after Signer (and in
// `promises` after openSigner).
std::span<const Operation> two_phase_operations();
// Signer.open (in `promises`: openSigner).
const Operation& signer_open_operation();
// Signer.openPkcs11: a signer whose key stays on a PKCS#11 token.
const Operation& signer_open_pkcs11_operation();
// The Signer methods signPdf and cms (in a Signer's `promises` too).
std::span<const Operation> signer_methods();

// Why a call's arguments were refused: a conversion error (kInvalidArg) or
// a text holding U+0000 (kGenericFailure).
struct ArgumentFailure {
  ErrorCode code;
  std::string message;
};

// Converts the call's arguments in order into `inputs` (for a Signer
// method, `this` first); once they all convert, brands the process for
// JavaScript (once) and refuses texts that hold U+0000, which a C string
// cannot carry.
std::optional<ArgumentFailure> read_inputs(const JsCall& call, const Operation& operation,
                                           CallInputs& inputs);

// What a finished call gives JavaScript; the C message when it failed
// (status 1 and 2 alike).
Result<napi_value> result_value(const JsCall& call, const Operation& operation,
                                const CallOutputs& outputs);

}  // namespace ovlix::node
