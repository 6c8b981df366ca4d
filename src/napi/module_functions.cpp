#include "napi/module_functions.h"

#include <array>
#include <mutex>
#include <string>

#include "base/bytes.h"
#include "napi/binding.h"
#include "ovlix.h"

namespace ovlix::node {
namespace {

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

// A text argument on its way to C, wiped in place afterwards: options and
// passwords carry secrets.
class CText {
 public:
  explicit CText(std::string& text) : text_(text) {}
  ~CText() { wipe(text_.data(), text_.size()); }
  CText(const CText&) = delete;
  CText& operator=(const CText&) = delete;

  // A C string ends at its first NUL, so such a text cannot be passed on.
  bool has_nul() const { return text_.find('\0') != std::string::npos; }
  const char* c_str() const { return text_.c_str(); }

 private:
  std::string& text_;
};

constexpr std::string_view kNulMessage = "options contains a NUL byte";

// The first call that gets past its argument conversion brands the process
// "js", once, whatever worker threads race to it; a brand set earlier through
// the C interface is replaced.
void brand_for_javascript() {
  static std::once_flag once;
  std::call_once(once, [] { ovlix_set_brand("js"); });
}

// Runs a function's body so that no C++ exception reaches Node.js.
template <typename Body>
napi_value js_frame(napi_env env, napi_callback_info info, const char* name, size_t count,
                    Body&& body) noexcept {
  try {
    Result<JsCall> call = JsCall::read(env, info, name, count);
    if (!call) return throw_js_error(*node_api(), env, ErrorCode::kGenericFailure, call.message());
    return body(*call);
  } catch (...) {
    return throw_js_error(*node_api(), env, ErrorCode::kGenericFailure, "internal error");
  }
}

// Status 0: a Buffer copied from the output; otherwise the message thrown
// (status 1 and 2 alike).
napi_value buffer_or_throw(const JsCall& call, ovlix_status status, const CBuffer& out) {
  if (status != OVLIX_OK) return call.throw_error(as_text(out.bytes()));
  Result<napi_value> buffer = call.new_buffer(out.bytes());
  return buffer ? *buffer : call.throw_error(buffer.message());
}

using BuffersAndTextExport = ovlix_status (*)(const uint8_t*, size_t, const uint8_t*, size_t,
                                              const char*, uint8_t**, size_t*);
using BufferAndTextExport = ovlix_status (*)(const uint8_t*, size_t, const char*, uint8_t**,
                                             size_t*);

// (Buffer, Buffer, string) -> Buffer
napi_value buffers_and_text(napi_env env, napi_callback_info info, const char* name,
                            BuffersAndTextExport c_export) {
  return js_frame(env, info, name, 3, [&](JsCall& call) -> napi_value {
    const Result<ByteView> first = call.buffer(0);
    if (!first) return call.throw_conversion_error(first.message());
    const Result<ByteView> second = call.buffer(1);
    if (!second) return call.throw_conversion_error(second.message());
    Result<std::string> text = call.text(2);
    if (!text) return call.throw_conversion_error(text.message());
    brand_for_javascript();
    const CText c_text(*text);
    if (c_text.has_nul()) return call.throw_error(kNulMessage);
    CBuffer out;
    const ovlix_status status = c_export(first->data(), first->size(), second->data(),
                                         second->size(), c_text.c_str(), out.data_out(),
                                         out.size_out());
    return buffer_or_throw(call, status, out);
  });
}

// (Buffer, string) -> Buffer
napi_value buffer_and_text(napi_env env, napi_callback_info info, const char* name,
                           BufferAndTextExport c_export) {
  return js_frame(env, info, name, 2, [&](JsCall& call) -> napi_value {
    const Result<ByteView> pdf = call.buffer(0);
    if (!pdf) return call.throw_conversion_error(pdf.message());
    Result<std::string> text = call.text(1);
    if (!text) return call.throw_conversion_error(text.message());
    brand_for_javascript();
    const CText c_text(*text);
    if (c_text.has_nul()) return call.throw_error(kNulMessage);
    CBuffer out;
    const ovlix_status status =
        c_export(pdf->data(), pdf->size(), c_text.c_str(), out.data_out(), out.size_out());
    return buffer_or_throw(call, status, out);
  });
}

napi_value embed(napi_env env, napi_callback_info info) {
  return js_frame(env, info, "embed", 2, [&](JsCall& call) -> napi_value {
    const Result<ByteView> pdf = call.buffer(0);
    if (!pdf) return call.throw_conversion_error(pdf.message());
    const Result<ByteView> cms = call.buffer(1);
    if (!cms) return call.throw_conversion_error(cms.message());
    brand_for_javascript();
    CBuffer out;
    const ovlix_status status = ovlix_embed(pdf->data(), pdf->size(), cms->data(), cms->size(),
                                            out.data_out(), out.size_out());
    return buffer_or_throw(call, status, out);
  });
}

napi_value cms_pfx(napi_env env, napi_callback_info info) {
  return buffers_and_text(env, info, "cmsPfx", ovlix_cms_pfx);
}

// (Buffer, string) -> { prepared, bytesToSign }
napi_value prepare(napi_env env, napi_callback_info info) {
  return js_frame(env, info, "prepare", 2, [&](JsCall& call) -> napi_value {
    const Result<ByteView> pdf = call.buffer(0);
    if (!pdf) return call.throw_conversion_error(pdf.message());
    Result<std::string> text = call.text(1);
    if (!text) return call.throw_conversion_error(text.message());
    brand_for_javascript();
    const CText c_text(*text);
    if (c_text.has_nul()) return call.throw_error(kNulMessage);
    CBuffer prepared;
    CBuffer to_be_signed;
    const ovlix_status status =
        ovlix_prepare(pdf->data(), pdf->size(), c_text.c_str(), prepared.data_out(),
                      prepared.size_out(), to_be_signed.data_out(), to_be_signed.size_out());
    if (status != OVLIX_OK) return call.throw_error(as_text(prepared.bytes()));
    const Result<napi_value> object = call.new_object();
    if (!object) return call.throw_error(object.message());
    const Result<napi_value> prepared_value = call.new_buffer(prepared.bytes());
    if (!prepared_value) return call.throw_error(prepared_value.message());
    if (auto set = call.set_property(*object, "prepared", *prepared_value); !set) {
      return call.throw_error(set.message());
    }
    const Result<napi_value> tbs_value = call.new_buffer(to_be_signed.bytes());
    if (!tbs_value) return call.throw_error(tbs_value.message());
    if (auto set = call.set_property(*object, "bytesToSign", *tbs_value); !set) {
      return call.throw_error(set.message());
    }
    return *object;
  });
}

napi_value version(napi_env env, napi_callback_info info) {
  return js_frame(env, info, "version", 0, [&](JsCall& call) -> napi_value {
    brand_for_javascript();
    const Result<napi_value> text = call.new_string(ovlix_version());
    return text ? *text : call.throw_error(text.message());
  });
}

napi_value decrypt(napi_env env, napi_callback_info info) {
  return buffer_and_text(env, info, "decrypt", ovlix_decrypt);
}

napi_value sign_pfx(napi_env env, napi_callback_info info) {
  return buffers_and_text(env, info, "signPfx", ovlix_sign_pfx);
}

napi_value sign_field(napi_env env, napi_callback_info info) {
  return buffers_and_text(env, info, "signField", ovlix_sign_field);
}

napi_value set_metadata(napi_env env, napi_callback_info info) {
  return buffer_and_text(env, info, "setMetadata", ovlix_set_metadata);
}

napi_value prepare_fields(napi_env env, napi_callback_info info) {
  return buffer_and_text(env, info, "prepareFields", ovlix_prepare_fields);
}

napi_value add_doctimestamp(napi_env env, napi_callback_info info) {
  return buffer_and_text(env, info, "addDoctimestamp", ovlix_add_doctimestamp);
}

napi_value set_fast_signing(napi_env env, napi_callback_info info) {
  return js_frame(env, info, "setFastSigning", 1, [&](JsCall& call) -> napi_value {
    const Result<bool> enabled = call.flag(0);
    if (!enabled) return call.throw_conversion_error(enabled.message());
    brand_for_javascript();
    ovlix_set_fast_signing(*enabled ? 1 : 0);
    const Result<napi_value> undefined = call.undefined();
    return undefined ? *undefined : call.throw_error(undefined.message());
  });
}

constexpr std::array<ModuleFunction, 11> kModuleFunctions{{
    {"embed", "embed", embed},
    {"cmsPfx", "cms_pfx", cms_pfx},
    {"prepare", "prepare", prepare},
    {"version", "version", version},
    {"decrypt", "decrypt", decrypt},
    {"signPfx", "sign_pfx", sign_pfx},
    {"signField", "sign_field", sign_field},
    {"setMetadata", "set_metadata", set_metadata},
    {"prepareFields", "prepare_fields", prepare_fields},
    {"addDoctimestamp", "add_doctimestamp", add_doctimestamp},
    {"setFastSigning", "set_fast_signing", set_fast_signing},
}};

}  // namespace

std::span<const ModuleFunction> module_functions() { return kModuleFunctions; }

}  // namespace ovlix::node
