#include "ops/decrypt.h"

#include <string>

#include "pdfutil/object_model_errors.h"
#include "pdfutil/qpdf_session.h"

namespace ovlix {

Result<Bytes> decrypt_pdf(ByteView pdf, std::string_view password) {
  auto opened = pdf::open_qpdf_with_password(pdf, password);
  if (!opened.ok()) return make_error("could not open the PDF (wrong password?)");
  QPDF& qpdf = **opened;
  return pdf::object_model_call(
      [&]() -> Result<Bytes> {
        qpdf.getTrailer().removeKey("/Encrypt");
        QPDFWriter writer(qpdf);
        writer.setPreserveEncryption(false);
        return pdf::write_whole(writer);
      },
      "save");
}

}  // namespace ovlix
