#include "ops/decrypt.h"

#include <string>

#include "pdf/object_model_errors.h"
#include "pdf/qpdf_session.h"

namespace ovlix {

Result<Bytes> decrypt_pdf(ByteView pdf, std::string_view password) {
  pdf::OpenAttempt opened = pdf::attempt_open_with_password(pdf, password);
  if (!opened.qpdf) {
    if (opened.failure.cause == pdf::OpenFailure::Cause::kPassword) {
      return make_error("could not open the PDF (wrong password?)");
    }
    return opened.failure.at("load PDF");
  }
  QPDF& qpdf = *opened.qpdf;
  return pdf::object_model_call(
      [&]() -> Result<Bytes> {
        qpdf.getTrailer().removeKey("/Encrypt");
        QPDFWriter writer(qpdf);
        writer.setPreserveEncryption(false);
        // The second /ID element follows from the content, so that the same
        // input always gives the same bytes.
        writer.setDeterministicID(true);
        return pdf::write_whole(writer);
      },
      "save");
}

}  // namespace ovlix
