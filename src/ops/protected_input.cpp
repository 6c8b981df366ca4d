/*
 * Decides how an input that came with an open password enters signing. The document is opened once
 * to pick a route, and the result then carries decrypted bytes, a password, or neither, in which
 * case the caller goes on with its own bytes.
 */
#include "ops/protected_input.h"

#include "ops/decrypt.h"
#include "pdf/object_model_errors.h"
#include "pdf/qpdf_session.h"
#include "pdf/signature_count.h"
#include "pdf/update_encryption.h"

namespace ovlix {
namespace {

enum class Route { kAsItIs, kDecrypt, kKeepEncrypted };

// Unreadable inputs take the decryption route, which reports them.
Route choose_route(QPDF& qpdf) {
  return pdf::object_model_or(
      [&] {
        if (!qpdf.isEncrypted()) return Route::kAsItIs;
        return pdf::count_signatures(qpdf) == 0 ? Route::kDecrypt : Route::kKeepEncrypted;
      },
      Route::kDecrypt);
}

}  // namespace

Result<ProtectedInput> open_protected_input(ByteView pdf, std::string_view password) {
  auto opened = pdf::open_qpdf_with_password(pdf, password);
  // A failed open also takes the decryption route, so the error is the one decrypt_pdf gives;
  // below, `opened` is dereferenced only for kKeepEncrypted, which needs a successful open.
  const Route route = opened.ok() ? choose_route(**opened) : Route::kDecrypt;
  ProtectedInput input;
  switch (route) {
    case Route::kAsItIs:
      break;
    case Route::kDecrypt: {
      OVLIX_TRY_ASSIGN(input.decrypted, decrypt_pdf(pdf, password));
      break;
    }
    case Route::kKeepEncrypted: {
      auto encryption = pdf::UpdateEncryption::of(**opened);
      if (!encryption.ok()) {
        return make_error("the PDF is signed and encrypted, and its encryption cannot be kept: " +
                          encryption.message() + " (decrypting it would break its signatures)");
      }
      input.password = std::string(password);
      break;
    }
  }
  return input;
}

}  // namespace ovlix
