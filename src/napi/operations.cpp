/*
 * Describes the JavaScript operations as constant table rows and carries a call through them. A
 * call first goes through read_inputs, which fills CallInputs from the JavaScript arguments, then
 * through the row's run function, which passes those inputs to the C interface and collects
 * CallOutputs, and last through result_value, which builds the JavaScript value or the error. The
 * run functions touch no JavaScript value, so that middle step can happen on a pool thread. The
 * rows have static storage, so their addresses stay valid as callback data pointers.
 */
#include "napi/operations.h"

#include <mutex>
#include <string_view>

#include "napi/signer_class.h"

namespace ovlix::node {
namespace {

using enum ArgumentKind;

constexpr std::string_view kNulMessage = "options contains a NUL byte";

// The first call that gets past its argument conversion brands the process
// "js", once, whatever worker threads race to it; a brand set earlier through
// the C interface is replaced.
void brand_for_javascript() {
  static std::once_flag once;
  std::call_once(once, [] { ovlix_set_brand("js"); });
}

// The C calls, by the shape of their arguments.
template <auto CExport>
void bytes_bytes_text(const CallInputs& in, CallOutputs& out) {
  // bytes[0] and bytes[1] hold the Buffers in the order JavaScript passed them, so a row using
  // this shape must list them in the order of the export's parameters. c_str() loses nothing,
  // since read_inputs refuses texts with an embedded NUL.
  out.status = CExport(in.bytes[0].data(), in.bytes[0].size(), in.bytes[1].data(),
                       in.bytes[1].size(), in.text.c_str(), out.first.data_out(),
                       out.first.size_out());
}

// With the export as template argument, each instantiation is a plain function whose address fits
// Operation::run, which has no room for captured state.
template <auto CExport>
void bytes_text(const CallInputs& in, CallOutputs& out) {
  out.status = CExport(in.bytes[0].data(), in.bytes[0].size(), in.text.c_str(),
                       out.first.data_out(), out.first.size_out());
}

void run_embed(const CallInputs& in, CallOutputs& out) {
  out.status = ovlix_embed(in.bytes[0].data(), in.bytes[0].size(), in.bytes[1].data(),
                           in.bytes[1].size(), out.first.data_out(), out.first.size_out());
}

void run_prepare(const CallInputs& in, CallOutputs& out) {
  // Fills two outputs; result_value hands `first` to JavaScript as `prepared` and `second` as
  // `bytesToSign`, so their order here matters.
  out.status = ovlix_prepare(in.bytes[0].data(), in.bytes[0].size(), in.text.c_str(),
                             out.first.data_out(), out.first.size_out(), out.second.data_out(),
                             out.second.size_out());
}

void run_sign_pfx_file(const CallInputs& in, CallOutputs& out) {
  // The row's shape is kUndefined, so `first` is read only when the status reports a failure, for
  // its message.
  out.status = ovlix_sign_pfx_file(in.paths[0].c_str(), in.paths[1].c_str(), in.bytes[0].data(),
                                   in.bytes[0].size(), in.text.c_str(), out.first.data_out(),
                                   out.first.size_out());
}

void run_signer_open(const CallInputs& in, CallOutputs& out) {
  ovlix_signer handle = 0;
  out.status = ovlix_signer_open(in.bytes[0].data(), in.bytes[0].size(), in.text.c_str(), &handle,
                                 out.first.data_out(), out.first.size_out());
  // Adopted only on success, as OpenSigner's destructor closes whatever handle it was given. From
  // here `out` owns the handle, so it is closed even if building the Signer object fails later.
  if (out.status == OVLIX_OK) out.opened = OpenSigner::adopt(handle);
}

void run_signer_open_pkcs11(const CallInputs& in, CallOutputs& out) {
  ovlix_signer handle = 0;
  out.status = ovlix_signer_open_pkcs11(in.text.c_str(), &handle, out.first.data_out(), out.first.size_out());
  if (out.status == OVLIX_OK) out.opened = OpenSigner::adopt(handle);
}

template <auto CExport>
void signer_bytes_text(const CallInputs& in, CallOutputs& out) {
  // Needs a row with on_signer set: without it read_inputs leaves `signer` null and this
  // dereference is undefined.
  out.status = CExport(in.signer->handle(), in.bytes[0].data(), in.bytes[0].size(),
                       in.text.c_str(), out.first.data_out(), out.first.size_out());
}

// Adds what a state just made asks of the key (`third`), for beginSignature's
// `info`.
void add_state_info(CallOutputs& out) {
  // After a failed begin, `first` holds the error message and not a state, so it is left for
  // result_value to report.
  if (out.status != OVLIX_OK) return;
  const ByteView state = out.first.bytes();
  const ovlix_status info = ovlix_signing_state_info(state.data(), state.size(), out.third.data_out(),
                                                     out.third.size_out());
  if (info == OVLIX_OK) return;
  // Never for a state begin just made; the message goes where messages go.
  out.status = info;
  // result_value takes the error message from `first`, so the message moves there from `third`,
  // and the unused state moves to `third`. Pointer and size are swapped together because each
  // CBuffer passes both to ovlix_free when it is destroyed.
  std::swap(*out.first.data_out(), *out.third.data_out());
  std::swap(*out.first.size_out(), *out.third.size_out());
}

void run_begin_signature(const CallInputs& in, CallOutputs& out) {
  out.status = ovlix_begin_signature(in.bytes[0].data(), in.bytes[0].size(), in.bytes[1].data(),
                                     in.bytes[1].size(), in.text.c_str(), out.first.data_out(),
                                     out.first.size_out(), out.second.data_out(), out.second.size_out());
  // Runs as part of the same operation, so for a Promise call this second C call also happens on
  // the pool thread.
  add_state_info(out);
}

void run_begin_signature_file(const CallInputs& in, CallOutputs& out) {
  out.status = ovlix_begin_signature_file(in.paths[0].c_str(), in.paths[1].c_str(), in.bytes[0].data(),
                                          in.bytes[0].size(), in.text.c_str(), out.first.data_out(),
                                          out.first.size_out(), out.second.data_out(), out.second.size_out());
  add_state_info(out);
}

void run_finish_signature_file(const CallInputs& in, CallOutputs& out) {
  // The path is the third JavaScript argument but the first of kind kPath, so it is found in
  // paths[0].
  out.status = ovlix_finish_signature_file(in.bytes[0].data(), in.bytes[0].size(), in.bytes[1].data(),
                                           in.bytes[1].size(), in.paths[0].c_str(), in.text.c_str(),
                                           out.first.data_out(), out.first.size_out());
}

// Leaves the status at its initial OVLIX_OK; result_value fetches the text itself for kVersion.
void run_version(const CallInputs&, CallOutputs&) {}

void run_set_fast_signing(const CallInputs& in, CallOutputs&) {
  ovlix_set_fast_signing(in.flag ? 1 : 0);
}

// argument_count must equal the number of kinds listed: the rest of the array is zero-initialised,
// which reads as kBytes, so a count too high would demand an extra Buffer. A row may list at most
// two kBytes and two kPath, the room CallInputs has, and only one of kJson or kPassword, since
// both are stored in `text`.
constexpr std::array<Operation, 11> kOperations{{
    {"embed", "embed", 2, {kBytes, kBytes}, ResultShape::kBuffer, run_embed},
    {"cmsPfx", "cms_pfx", 3, {kBytes, kBytes, kJson}, ResultShape::kBuffer,
     bytes_bytes_text<ovlix_cms_pfx>},
    {"prepare", "prepare", 2, {kBytes, kJson}, ResultShape::kPrepared, run_prepare},
    {"version", "version", 0, {}, ResultShape::kVersion, run_version},
    {"decrypt", "decrypt", 2, {kBytes, kPassword}, ResultShape::kBuffer,
     bytes_text<ovlix_decrypt>},
    {"signPfx", "sign_pfx", 3, {kBytes, kBytes, kJson}, ResultShape::kBuffer,
     bytes_bytes_text<ovlix_sign_pfx>},
    {"signField", "sign_field", 3, {kBytes, kBytes, kJson}, ResultShape::kBuffer,
     bytes_bytes_text<ovlix_sign_field>},
    {"setMetadata", "set_metadata", 2, {kBytes, kJson}, ResultShape::kBuffer,
     bytes_text<ovlix_set_metadata>},
    {"prepareFields", "prepare_fields", 2, {kBytes, kJson}, ResultShape::kBuffer,
     bytes_text<ovlix_prepare_fields>},
    {"addDoctimestamp", "add_doctimestamp", 2, {kBytes, kJson}, ResultShape::kBuffer,
     bytes_text<ovlix_add_doctimestamp>},
    {"setFastSigning", "set_fast_signing", 1, {kFlag}, ResultShape::kUndefined,
     run_set_fast_signing},
}};

constexpr std::array<Operation, 3> kLaterOperations{{
    {"verify", "verify", 2, {kBytes, kJson}, ResultShape::kReport, bytes_text<ovlix_verify>},
    {"documentInfo", "document_info", 2, {kBytes, kJson}, ResultShape::kReport,
     bytes_text<ovlix_document_info>},
    {"signPfxFile", "sign_pfx_file", 4, {kPath, kPath, kBytes, kJson}, ResultShape::kUndefined,
     run_sign_pfx_file},
}};

// Both begin rows need a run function that ends in add_state_info, because kBegun parses the third
// output as JSON.
constexpr std::array<Operation, 4> kTwoPhaseOperations{{
    {"beginSignature", "begin_signature", 3, {kBytes, kBytes, kJson}, ResultShape::kBegun,
     run_begin_signature},
    {"finishSignature", "finish_signature", 3, {kBytes, kBytes, kJson}, ResultShape::kBuffer,
     bytes_bytes_text<ovlix_finish_signature>},
    {"beginSignatureFile", "begin_signature_file", 4, {kPath, kPath, kBytes, kJson}, ResultShape::kBegun,
     run_begin_signature_file},
    {"finishSignatureFile", "finish_signature_file", 4, {kBytes, kBytes, kPath, kJson}, ResultShape::kUndefined,
     run_finish_signature_file},
}};

// on_signer is false because no handle exists yet. The label keeps error messages at "Signer.open"
// even when the call came through `promises.openSigner`.
constexpr Operation kSignerOpen{"open", "signer_open", 2, {kBytes, kJson}, ResultShape::kSigner,
                                run_signer_open, false, "Signer.open"};

constexpr Operation kSignerOpenPkcs11{"openPkcs11", "signer_open_pkcs11", 1, {kJson}, ResultShape::kSigner,
                                      run_signer_open_pkcs11, false, "Signer.openPkcs11"};

// on_signer is true, so read_inputs takes the handle from `this` before it looks at the arguments.
constexpr std::array<Operation, 2> kSignerMethods{{
    {"signPdf", "signer_sign_pdf", 2, {kBytes, kJson}, ResultShape::kBuffer,
     signer_bytes_text<ovlix_signer_sign_pdf>, true, "Signer.signPdf"},
    {"cms", "signer_cms", 2, {kBytes, kJson}, ResultShape::kBuffer,
     signer_bytes_text<ovlix_signer_cms>, true, "Signer.cms"},
}};

// Searches the string's whole length, beyond where C would stop: a three-character text of "a",
// NUL, "b" would reach an export as just "a".
bool holds_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

// Sets a Buffer copied from `bytes` as `object[name]`.
Result<void> set_buffer(const JsCall& call, napi_value object, const char* name, ByteView bytes) {
  OVLIX_TRY_ASSIGN(const napi_value buffer, call.new_buffer(bytes));
  return call.set_property(object, name, buffer);
}

}  // namespace

std::span<const Operation> operations() { return kOperations; }
std::span<const Operation> later_operations() { return kLaterOperations; }
std::span<const Operation> two_phase_operations() { return kTwoPhaseOperations; }
const Operation& signer_open_operation() { return kSignerOpen; }
const Operation& signer_open_pkcs11_operation() { return kSignerOpenPkcs11; }
std::span<const Operation> signer_methods() { return kSignerMethods; }

std::optional<ArgumentFailure> read_inputs(const JsCall& call, const Operation& operation,
                                           CallInputs& inputs) {
  // The receiver is checked before the arguments, so a method called on a wrong `this` reports
  // that even when its arguments are wrong too.
  if (operation.on_signer) {
    Result<std::shared_ptr<OpenSigner>> signer = signer_of_receiver(call);
    if (!signer) return ArgumentFailure{ErrorCode::kInvalidArg, signer.message()};
    inputs.signer = std::move(*signer);
  }
  // Each kind fills its own slots in order of appearance. For finishSignatureFile (kBytes, kBytes,
  // kPath, kJson), arguments 0 and 1 go to bytes[0] and bytes[1], argument 2 to paths[0] and
  // argument 3 to `text`.
  size_t next_bytes = 0;
  size_t next_path = 0;
  for (size_t i = 0; i < operation.argument_count; ++i) {
    switch (operation.arguments[i]) {
      case kBytes: {
        Result<ByteView> bytes = call.buffer(i);
        if (!bytes) return ArgumentFailure{ErrorCode::kInvalidArg, bytes.message()};
        // Only a view is stored; call_in_pool swaps it for a copy with own_bytes before the work
        // is queued.
        inputs.bytes[next_bytes++] = *bytes;
        break;
      }
      case kJson:
      case kPassword: {
        Result<std::string> text =
            operation.arguments[i] == kJson ? call.json_text(i) : call.text(i);
        if (!text) return ArgumentFailure{ErrorCode::kInvalidArg, text.message()};
        inputs.text.assign(*text);
        // The assignment above copied the text, which may be a password, so two buffers hold it:
        // this one is wiped here, the other by CallInputs' destructor.
        wipe(text->data(), text->size());
        break;
      }
      case kFlag: {
        Result<bool> flag = call.flag(i);
        if (!flag) return ArgumentFailure{ErrorCode::kInvalidArg, flag.message()};
        inputs.flag = *flag;
        break;
      }
      case kPath: {
        Result<std::string> path = call.text(i);
        if (!path) return ArgumentFailure{ErrorCode::kInvalidArg, path.message()};
        inputs.paths[next_path++] = std::move(*path);
        break;
      }
    }
  }
  // Placed after the loop and before the NUL check: a call with an argument of the wrong type does
  // not brand the process, while one refused for a NUL does.
  brand_for_javascript();
  // Every string argument alike, whatever its role.
  if (holds_nul(inputs.text) || holds_nul(inputs.paths[0]) || holds_nul(inputs.paths[1])) {
    return ArgumentFailure{ErrorCode::kGenericFailure, std::string(kNulMessage)};
  }
  return std::nullopt;
}

Result<napi_value> result_value(const JsCall& call, const Operation& operation,
                                const CallOutputs& outputs) {
  // Tested before the shape, so the cases below can rely on outputs from a call that succeeded.
  if (outputs.status != OVLIX_OK) return make_error(std::string(as_text(outputs.first.bytes())));
  switch (operation.shape) {
    case ResultShape::kBuffer:
      return call.new_buffer(outputs.first.bytes());
    case ResultShape::kPrepared: {
      OVLIX_TRY_ASSIGN(const napi_value object, call.new_object());
      OVLIX_TRY(set_buffer(call, object, "prepared", outputs.first.bytes()));
      OVLIX_TRY(set_buffer(call, object, "bytesToSign", outputs.second.bytes()));
      return object;
    }
    case ResultShape::kVersion:
      return call.new_string(ovlix_version());
    case ResultShape::kUndefined:
      return call.undefined();
    case ResultShape::kReport:
      return call.parse_json(as_text(outputs.first.bytes()));
    case ResultShape::kSigner:
      return new_signer_object(call, outputs.opened);
    case ResultShape::kBegun: {
      OVLIX_TRY_ASSIGN(const napi_value object, call.new_object());
      OVLIX_TRY(set_buffer(call, object, "state", outputs.first.bytes()));
      OVLIX_TRY(set_buffer(call, object, "toSign", outputs.second.bytes()));
      // The JSON is parsed here and not in add_state_info, because parsing creates JavaScript
      // values and that function may run on a pool thread.
      OVLIX_TRY_ASSIGN(const napi_value info, call.parse_json(as_text(outputs.third.bytes())));
      OVLIX_TRY(call.set_property(object, "info", info));
      return object;
    }
  }
  // Each enumerator returns above, so this is reached only for a shape value outside the
  // enumeration.
  return make_error("internal error");
}

}  // namespace ovlix::node
