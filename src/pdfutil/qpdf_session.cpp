/*
 * Opens PDFs for whole-document work and writes them back to memory, with QPDF's exceptions turned
 * into error values. open_qpdf_with_password tries open_qpdf once for each spelling from
 * password_forms and then without a password. find_object and write_whole work on a document
 * opened this way.
 */
#include "pdfutil/qpdf_session.h"

#include <qpdf/QUtil.hh>

#include "pdfutil/input_bounds.h"
#include "pdfutil/object_model_errors.h"

namespace ovlix::pdf {

Result<std::unique_ptr<QPDF>> open_qpdf(ByteView bytes, const char* password) {
  static const char kEmpty = 0;
  // Gives QPDF a valid pointer even when the view is empty and its own pointer may be null.
  const char* data = bytes.empty() ? &kEmpty : reinterpret_cast<const char*>(bytes.data());
  return object_model_call([&]() -> Result<std::unique_ptr<QPDF>> {
    auto qpdf = std::make_unique<QPDF>();
    qpdf->setSuppressWarnings(true);
    qpdf->processMemoryFile("input", data, bytes.size(), password);
    OVLIX_TRY(check_object_streams(*qpdf));
    return qpdf;
  });
}

std::vector<std::string> password_forms(const std::string& utf8) {
  std::vector<std::string> forms{utf8};
  std::string pdf_doc;
  // The conversion returns false when a character has no PDFDocEncoding form, so a password with
  // "?" substituted is never tried. "abc" gives one form, as both encodings agree; "é" gives two,
  // the bytes C3 A9 and the single byte E9.
  if (QUtil::utf8_to_pdf_doc(utf8, pdf_doc, '?') && pdf_doc != utf8) forms.push_back(pdf_doc);
  return forms;
}

Result<std::unique_ptr<QPDF>> open_qpdf_with_password(ByteView bytes, std::string_view password) {
  // Only a starting value: there is at least one form, so the loop replaces it.
  Result<std::unique_ptr<QPDF>> opened = make_error("");
  for (const std::string& form : password_forms(std::string(password))) {
    opened = open_qpdf(bytes, form.c_str());
    if (opened.ok()) return opened;
  }
  // Its result is returned as it is, so on failure the caller sees this attempt's error, not those
  // of the passwords.
  return open_qpdf(bytes);
}

std::optional<QPDFObjectHandle> find_object(
    QPDF& qpdf, bool from_highest, const std::function<bool(QPDFObjectHandle&)>& matches) {
  // A copy of the table, so resolving objects during the walk cannot disturb the iteration.
  const auto table = qpdf.getXRefTable();
  auto visit = [&](const QPDFObjGen& og) -> std::optional<QPDFObjectHandle> {
    QPDFObjectHandle object = qpdf.getObject(og);
    if (matches(object)) return object;
    return std::nullopt;
  };
  if (from_highest) {
    for (auto it = table.rbegin(); it != table.rend(); ++it) {
      if (auto found = visit(it->first)) return found;
    }
  } else {
    for (const auto& entry : table) {
      if (auto found = visit(entry.first)) return found;
    }
  }
  return std::nullopt;
}

Result<Bytes> write_whole(QPDFWriter& writer) {
  return object_model_call(
      [&]() -> Result<Bytes> {
        // The output is chosen here; other settings must be made by the caller beforehand, since
        // write() produces the whole file at once.
        writer.setOutputMemory();
        writer.write();
        const auto buffer = writer.getBufferSharedPointer();
        return Bytes(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
      },
      "save");
}

}  // namespace ovlix::pdf
