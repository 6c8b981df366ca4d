/*
 * Opens the PDF with the password and rewrites it whole without encryption.
 */
#include "decrypt/decrypt.h"

#include <string>

#include "pdfutil/qpdf_session.h"

namespace ovlix {

Result<Bytes> decrypt_pdf(ByteView pdf, std::string_view password) {
  auto opened = pdf::open_qpdf_with_password(pdf, password);
  if (!opened.ok()) return make_error("could not open the PDF (wrong password?)");
  QPDF& qpdf = **opened;
  try {
    qpdf.getTrailer().removeKey("/Encrypt");
    QPDFWriter writer(qpdf);
    // QPDFWriter keeps the input's encryption by default, so this must be switched off before
    // writing.
    writer.setPreserveEncryption(false);
    return pdf::write_whole(writer);
  } catch (const std::exception& e) {
    return make_error(std::string("save: ") + e.what());
  }
}

}  // namespace ovlix
