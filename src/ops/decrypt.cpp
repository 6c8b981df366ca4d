#include "ops/decrypt.h"

#include <string>

#include <qpdf/QUtil.hh>

#include "pdfutil/object_model_errors.h"
#include "pdfutil/qpdf_session.h"

namespace ovlix {
namespace {

// Revisions 2 to 4 take passwords as PDFDocEncoding bytes, revisions 5 and 6
// as UTF-8: a non-ASCII password is also tried in the older encoding.
std::vector<std::string> password_forms(const std::string& utf8) {
  std::vector<std::string> forms{utf8};
  std::string pdf_doc;
  if (QUtil::utf8_to_pdf_doc(utf8, pdf_doc, '?') && pdf_doc != utf8) forms.push_back(pdf_doc);
  return forms;
}

}  // namespace

Result<Bytes> decrypt_pdf(ByteView pdf, std::string_view password) {
  Result<std::unique_ptr<QPDF>> opened = make_error("");
  for (const std::string& form : password_forms(std::string(password))) {
    opened = pdf::open_qpdf(pdf, form.c_str());
    if (opened.ok()) break;
  }
  // A document whose user password is empty opens without one, whatever
  // password the caller tried.
  if (!opened.ok()) opened = pdf::open_qpdf(pdf);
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
