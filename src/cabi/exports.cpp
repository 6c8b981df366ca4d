// The exported C functions. Each one only converts its arguments, runs the
// operation inside the failure guard and hands the result over.
#include "ovlix.h"

#include <cstdlib>

#include "branding/brand.h"
#include "cabi/call_frame.h"
#include "handles/signer_registry.h"
#include "http/fast_signing.h"
#include "ops/cms.h"
#include "ops/decrypt.h"
#include "ops/doc_timestamp.h"
#include "ops/document_info.h"
#include "ops/embed.h"
#include "ops/field_operations.h"
#include "ops/metadata.h"
#include "ops/option_keys_report.h"
#include "ops/prepare.h"
#include "ops/sign.h"
#include "ops/verify.h"
#include "ops/sign_file.h"
#include "ops/two_phase.h"

using namespace ovlix;
using cabi::guarded;
using cabi::input_bytes;
using cabi::input_text;
using cabi::OutBuffer;

extern "C" {

// A string literal with static storage: callers may keep the pointer but must not pass it to
// ovlix_free. It is separate from kLibraryVersion, so a version change has to touch both.
OVLIX_EXPORT const char* ovlix_version(void) { return "1.0.5"; }

OVLIX_EXPORT void ovlix_free(uint8_t* ptr, size_t len) {
  // An empty result goes out as the placeholder address 1 with length 0, which was never allocated
  // and must not reach free(). Callers therefore have to pass back the length they were given: a
  // real buffer passed with 0 would stay allocated.
  if (ptr == nullptr || len == 0) return;
  std::free(ptr);
}

// Null is read as "" and stores an empty value, which brings back the plain default brand; text
// without ASCII letters or digits does the same. "My-App 2" is stored as "myapp2".
OVLIX_EXPORT void ovlix_set_brand(const char* brand) {
  try {
    auto text = input_text(brand);
    // Text that is not UTF-8 leaves the earlier brand in place.
    if (!text.ok()) return;
    store_brand(filter_brand(*text));
  } catch (...) {
    // Reports nothing by contract.
  }
}

// A nonzero value turns the setting on. Exceptions are dropped because there is no status to
// return and none may cross into a C caller.
OVLIX_EXPORT void ovlix_set_fast_signing(int32_t enabled) {
  try {
    set_fast_signing(enabled != 0);
  } catch (...) {
  }
}

// The argument helpers make views, not copies, so the caller's buffers must stay unchanged until
// the call returns. This holds for the other functions here too.
OVLIX_EXPORT ovlix_status ovlix_cms_pfx(const uint8_t* data, size_t data_len, const uint8_t* pfx,
                                        size_t pfx_len, const char* opts, uint8_t** out,
                                        size_t* out_len) {
  return guarded(out, out_len, [&]() -> Result<OutBuffer> {
    // A failed step returns from the lambda, not from the exported function, so its message still
    // passes through guarded and reaches `out` with status 1.
    OVLIX_TRY_ASSIGN(const std::string_view options, input_text(opts));
    OVLIX_TRY_ASSIGN(const Bytes cms,
                     cms_pfx(input_bytes(data, data_len), input_bytes(pfx, pfx_len), options));
    return OutBuffer::copy_of(cms);
  });
}

OVLIX_EXPORT ovlix_status ovlix_embed(const uint8_t* pdf, size_t pdf_len, const uint8_t* cms,
                                      size_t cms_len, uint8_t** out, size_t* out_len) {
  return guarded(out, out_len, [&]() -> Result<OutBuffer> {
    // The signature is written into the output buffer itself, so the input is copied first and the
    // result has exactly the input's length. If embedding fails, the destructor frees the copy and
    // `out` gets the message.
    OutBuffer signed_pdf = OutBuffer::copy_of(input_bytes(pdf, pdf_len));
    OVLIX_TRY(embed_signature(signed_pdf.span(), input_bytes(cms, cms_len)));
    return signed_pdf;
  });
}

OVLIX_EXPORT ovlix_status ovlix_sign_pfx(const uint8_t* pdf, size_t pdf_len, const uint8_t* pfx,
                                         size_t pfx_len, const char* opts, uint8_t** out,
                                         size_t* out_len) {
  return guarded(out, out_len, [&]() -> Result<OutBuffer> {
    OVLIX_TRY_ASSIGN(const std::string_view options, input_text(opts));
    OVLIX_TRY_ASSIGN(const SplitFile signed_pdf,
                     sign_pfx(input_bytes(pdf, pdf_len), input_bytes(pfx, pfx_len), options));
    // Flattens the split file into one contiguous malloc buffer, the form that `out` and
    // ovlix_free work with.
    return OutBuffer::copy_of(signed_pdf);
  });
}

// Success delivers an empty buffer; `out` holds text only on failure.
OVLIX_EXPORT ovlix_status ovlix_sign_pfx_file(const char* in_path, const char* out_path, const uint8_t* pfx,
                                              size_t pfx_len, const char* opts, uint8_t** out,
                                              size_t* out_len) {
  return guarded(out, out_len, [&]() -> Result<OutBuffer> {
    OVLIX_TRY_ASSIGN(const std::string_view in, input_text(in_path));
    OVLIX_TRY_ASSIGN(const std::string_view target, input_text(out_path));
    OVLIX_TRY_ASSIGN(const std::string_view options, input_text(opts));
    // Null paths arrive as "", so one test covers null and empty. It follows all three
    // conversions, so an argument that is not UTF-8 is reported ahead of an empty path.
    if (in.empty() || target.empty()) return make_error("the input and output paths must not be empty");
    OVLIX_TRY(sign_pfx_file(std::string(in), std::string(target), input_bytes(pfx, pfx_len), options));
    return OutBuffer();
  });
}

// Hands out two buffers. On failure `out` holds the message, while out_tbs and out_tbs_len are not
// written, so callers should read those only with status 0.
OVLIX_EXPORT ovlix_status ovlix_prepare(const uint8_t* pdf, size_t pdf_len, const char* opts,
                                        uint8_t** out, size_t* out_len, uint8_t** out_tbs,
                                        size_t* out_tbs_len) {
  // Lives outside the body so that it outlasts guarded. If a step after its filling fails, such as
  // the second copy running out of memory, the destructor frees it.
  OutBuffer to_be_signed;
  const int32_t status = guarded(out, out_len, [&]() -> Result<OutBuffer> {
    OVLIX_TRY_ASSIGN(const std::string_view options, input_text(opts));
    OVLIX_TRY_ASSIGN(const PreparedDocument prepared,
                     prepare_with_options(input_bytes(pdf, pdf_len), options));
    // Joins the covered parts into one run: parts of 840 and 200 bytes would give out_tbs_len
    // 1040.
    to_be_signed = OutBuffer::copy_of(prepared.covered());
    return OutBuffer::copy_of(prepared.file);
  });
  // The bytes to sign go out only with a prepared document.
  if (status == cabi::kOk) to_be_signed.deliver(out_tbs, out_tbs_len);
  return status;
}

OVLIX_EXPORT ovlix_status ovlix_prepare_fields(const uint8_t* pdf, size_t pdf_len, const char* opts,
                                               uint8_t** out, size_t* out_len) {
  return guarded(out, out_len, [&]() -> Result<OutBuffer> {
    OVLIX_TRY_ASSIGN(const std::string_view options, input_text(opts));
    OVLIX_TRY_ASSIGN(const SplitFile updated, prepare_fields(input_bytes(pdf, pdf_len), options));
    return OutBuffer::copy_of(updated);
  });
}

OVLIX_EXPORT ovlix_status ovlix_sign_field(const uint8_t* pdf, size_t pdf_len, const uint8_t* pfx,
                                           size_t pfx_len, const char* opts, uint8_t** out,
                                           size_t* out_len) {
  return guarded(out, out_len, [&]() -> Result<OutBuffer> {
    OVLIX_TRY_ASSIGN(const std::string_view options, input_text(opts));
    OVLIX_TRY_ASSIGN(const SplitFile signed_pdf,
                     sign_field(input_bytes(pdf, pdf_len), input_bytes(pfx, pfx_len), options));
    // With a null `out` the whole signing still runs; the buffer is then freed and only its length
    // reported.
    return OutBuffer::copy_of(signed_pdf);
  });
}

// A null password counts as the empty one. Text that is not UTF-8 is refused with a "utf-8: "
// message before decryption starts.
OVLIX_EXPORT ovlix_status ovlix_decrypt(const uint8_t* pdf, size_t pdf_len, const char* password,
                                        uint8_t** out, size_t* out_len) {
  return guarded(out, out_len, [&]() -> Result<OutBuffer> {
    OVLIX_TRY_ASSIGN(const std::string_view password_text, input_text(password));
    OVLIX_TRY_ASSIGN(const Bytes decrypted, decrypt_pdf(input_bytes(pdf, pdf_len), password_text));
    return OutBuffer::copy_of(decrypted);
  });
}

OVLIX_EXPORT ovlix_status ovlix_set_metadata(const uint8_t* pdf, size_t pdf_len, const char* opts,
                                             uint8_t** out, size_t* out_len) {
  return guarded(out, out_len, [&]() -> Result<OutBuffer> {
    // `opts` carries the metadata itself here, so null reaches set_metadata as empty text.
    OVLIX_TRY_ASSIGN(const std::string_view metadata, input_text(opts));
    OVLIX_TRY_ASSIGN(const Bytes updated, set_metadata(input_bytes(pdf, pdf_len), metadata));
    return OutBuffer::copy_of(updated);
  });
}

OVLIX_EXPORT ovlix_status ovlix_add_doctimestamp(const uint8_t* pdf, size_t pdf_len,
                                                 const char* opts, uint8_t** out,
                                                 size_t* out_len) {
  return guarded(out, out_len, [&]() -> Result<OutBuffer> {
    OVLIX_TRY_ASSIGN(const std::string_view options, input_text(opts));
    OVLIX_TRY_ASSIGN(const Bytes stamped,
                     add_doctimestamp_with_options(input_bytes(pdf, pdf_len), options));
    // ovlix_free needs memory from malloc, so even contiguous Bytes are copied; `stamped` releases
    // its own storage when the body ends.
    return OutBuffer::copy_of(stamped);
  });
}

OVLIX_EXPORT ovlix_status ovlix_document_info(const uint8_t* pdf, size_t pdf_len, const char* options,
                                              uint8_t** out, size_t* out_len) {
  return guarded(out, out_len, [&]() -> Result<OutBuffer> {
    OVLIX_TRY_ASSIGN(const std::string_view options_text, input_text(options));
    OVLIX_TRY_ASSIGN(const std::string report, document_info(input_bytes(pdf, pdf_len), options_text));
    // The report goes out without a terminating zero byte, so out_len is the only mark of its end.
    return OutBuffer::copy_of(as_bytes(report));
  });
}

OVLIX_EXPORT ovlix_status ovlix_option_keys(uint8_t** out, size_t* out_len) {
  // There are no arguments to convert, but building the report can still throw, for instance when
  // memory runs out.
  return guarded(out, out_len, []() -> Result<OutBuffer> {
    const std::string report = option_keys_json();
    return OutBuffer::copy_of(as_bytes(report));
  });
}

// The status only tells whether verify_pdf returned a report. Its text is not looked at here, so
// callers must read the findings from the report and not infer them from status 0.
OVLIX_EXPORT ovlix_status ovlix_verify(const uint8_t* pdf, size_t pdf_len, const char* opts,
                                       uint8_t** out, size_t* out_len) {
  return guarded(out, out_len, [&]() -> Result<OutBuffer> {
    OVLIX_TRY_ASSIGN(const std::string_view options, input_text(opts));
    OVLIX_TRY_ASSIGN(const std::string report, verify_pdf(input_bytes(pdf, pdf_len), options));
    return OutBuffer::copy_of(as_bytes(report));
  });
}

OVLIX_EXPORT ovlix_status ovlix_signer_open(const uint8_t* pfx, size_t pfx_len, const char* opts,
                                           ovlix_signer* signer, uint8_t** out, size_t* out_len) {
  // Cleared before a step can fail, so a failed open leaves 0 and not a stale handle from an
  // earlier call.
  if (signer != nullptr) *signer = 0;
  return guarded(out, out_len, [&]() -> Result<OutBuffer> {
    // Checked before the key is opened, so no signer is registered whose handle the caller could
    // not receive or close.
    if (signer == nullptr) return make_error("no place for the signer handle (signer is null)");
    OVLIX_TRY_ASSIGN(const std::string_view options, input_text(opts));
    OVLIX_TRY_ASSIGN(std::shared_ptr<const Signer> opened,
                     Signer::open(input_bytes(pfx, pfx_len), options));
    *signer = register_signer(std::move(opened));
    return OutBuffer();
  });
}

OVLIX_EXPORT ovlix_status ovlix_signer_open_pkcs11(const char* opts, ovlix_signer* signer, uint8_t** out,
                                                   size_t* out_len) {
  if (signer != nullptr) *signer = 0;
  return guarded(out, out_len, [&]() -> Result<OutBuffer> {
    if (signer == nullptr) return make_error("no place for the signer handle (signer is null)");
    OVLIX_TRY_ASSIGN(const std::string_view options, input_text(opts));
    // No key bytes are passed: the options text is the only input to the opening.
    OVLIX_TRY_ASSIGN(std::shared_ptr<const Signer> opened, Signer::open_pkcs11(options));
    *signer = register_signer(std::move(opened));
    return OutBuffer();
  });
}

OVLIX_EXPORT ovlix_status ovlix_signer_sign_pdf(ovlix_signer signer, const uint8_t* pdf, size_t pdf_len,
                                               const char* opts, uint8_t** out, size_t* out_len) {
  return guarded(out, out_len, [&]() -> Result<OutBuffer> {
    // The local shared_ptr keeps the signer alive until the body ends, even if another thread
    // closes the handle meanwhile. A handle that find_signer refuses fails before the options are
    // checked.
    OVLIX_TRY_ASSIGN(const std::shared_ptr<const Signer> found, find_signer(signer));
    OVLIX_TRY_ASSIGN(const std::string_view options, input_text(opts));
    OVLIX_TRY_ASSIGN(const SplitFile signed_pdf, found->sign_pdf(input_bytes(pdf, pdf_len), options));
    return OutBuffer::copy_of(signed_pdf);
  });
}

OVLIX_EXPORT ovlix_status ovlix_signer_cms(ovlix_signer signer, const uint8_t* data, size_t data_len,
                                          const char* opts, uint8_t** out, size_t* out_len) {
  return guarded(out, out_len, [&]() -> Result<OutBuffer> {
    OVLIX_TRY_ASSIGN(const std::shared_ptr<const Signer> found, find_signer(signer));
    OVLIX_TRY_ASSIGN(const std::string_view options, input_text(opts));
    OVLIX_TRY_ASSIGN(const Bytes cms, found->cms(input_bytes(data, data_len), options));
    return OutBuffer::copy_of(cms);
  });
}

// Calls already running hold their own shared_ptr from find_signer, so closing does not destroy
// the signer under them.
OVLIX_EXPORT void ovlix_signer_close(ovlix_signer signer) {
  try {
    close_signer(signer);
  } catch (...) {
    // Reports nothing by contract.
  }
}

// Two-phase signing with a key held elsewhere.

OVLIX_EXPORT ovlix_status ovlix_begin_signature(const uint8_t* pdf, size_t pdf_len, const uint8_t* certificates,
                                               size_t certificates_len, const char* opts, uint8_t** state,
                                               size_t* state_len, uint8_t** to_sign, size_t* to_sign_len) {
  OutBuffer value_input;
  // A failure message goes out through `state`, so those bytes are a signing state only with
  // status 0.
  const int32_t status = guarded(state, state_len, [&]() -> Result<OutBuffer> {
    OVLIX_TRY_ASSIGN(const std::string_view options, input_text(opts));
    OVLIX_TRY_ASSIGN(const BegunSignature begun, begin_signature(input_bytes(pdf, pdf_len),
                                                                 input_bytes(certificates, certificates_len),
                                                                 options));
    value_input = OutBuffer::copy_of(begun.to_sign);
    return OutBuffer::copy_of(begun.state);
  });
  // What to sign goes out only with a state.
  if (status == cabi::kOk) value_input.deliver(to_sign, to_sign_len);
  return status;
}

OVLIX_EXPORT ovlix_status ovlix_finish_signature(const uint8_t* state, size_t state_len, const uint8_t* signature,
                                                size_t signature_len, const char* opts, uint8_t** out,
                                                size_t* out_len) {
  return guarded(out, out_len, [&]() -> Result<OutBuffer> {
    OVLIX_TRY_ASSIGN(const std::string_view options, input_text(opts));
    // The call takes no document, so callers must keep the state bytes from the first phase
    // unchanged until they pass them here.
    OVLIX_TRY_ASSIGN(const SplitFile signed_pdf, finish_signature(input_bytes(state, state_len),
                                                                  input_bytes(signature, signature_len), options));
    return OutBuffer::copy_of(signed_pdf);
  });
}

OVLIX_EXPORT ovlix_status ovlix_begin_signature_file(const char* in_path, const char* prepared_path,
                                                    const uint8_t* certificates, size_t certificates_len,
                                                    const char* opts, uint8_t** state, size_t* state_len,
                                                    uint8_t** to_sign, size_t* to_sign_len) {
  OutBuffer value_input;
  const int32_t status = guarded(state, state_len, [&]() -> Result<OutBuffer> {
    OVLIX_TRY_ASSIGN(const std::string_view in, input_text(in_path));
    OVLIX_TRY_ASSIGN(const std::string_view prepared, input_text(prepared_path));
    OVLIX_TRY_ASSIGN(const std::string_view options, input_text(opts));
    if (in.empty() || prepared.empty()) return make_error("the input and output paths must not be empty");
    OVLIX_TRY_ASSIGN(const BegunSignature begun,
                     begin_signature_file(std::string(in), std::string(prepared),
                                          input_bytes(certificates, certificates_len), options));
    value_input = OutBuffer::copy_of(begun.to_sign);
    return OutBuffer::copy_of(begun.state);
  });
  // Both copies were made inside the body and delivering allocates nothing, so once the state is
  // out this step cannot fail.
  if (status == cabi::kOk) value_input.deliver(to_sign, to_sign_len);
  return status;
}

OVLIX_EXPORT ovlix_status ovlix_finish_signature_file(const uint8_t* state, size_t state_len,
                                                     const uint8_t* signature, size_t signature_len,
                                                     const char* out_path, const char* opts, uint8_t** out,
                                                     size_t* out_len) {
  return guarded(out, out_len, [&]() -> Result<OutBuffer> {
    OVLIX_TRY_ASSIGN(const std::string_view target, input_text(out_path));
    OVLIX_TRY_ASSIGN(const std::string_view options, input_text(opts));
    if (target.empty()) return make_error("the input and output paths must not be empty");
    OVLIX_TRY(finish_signature_file(input_bytes(state, state_len), input_bytes(signature, signature_len),
                                    std::string(target), options));
    // Goes out as the placeholder with length 0, which the caller may still pass to ovlix_free.
    return OutBuffer();
  });
}

OVLIX_EXPORT ovlix_status ovlix_signing_state_info(const uint8_t* state, size_t state_len, uint8_t** out,
                                                  size_t* out_len) {
  return guarded(out, out_len, [&]() -> Result<OutBuffer> {
    // Input that signing_state_info rejects gives status 1 and its message; otherwise `out` holds
    // text that, like the other reports, has no terminating zero.
    OVLIX_TRY_ASSIGN(const std::string info, signing_state_info(input_bytes(state, state_len)));
    return OutBuffer::copy_of(as_bytes(info));
  });
}

}  // extern "C"
