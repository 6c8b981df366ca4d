/*
 * Loads a PDF from memory into QPDF, sorts failures by cause, finds objects in a loaded document
 * and runs a writer into a byte buffer. attempt_open makes a single load;
 * attempt_open_with_password repeats it for each password form and then without a password. The
 * open_qpdf functions reduce the outcome to a document or its failure text, dropping the cause.
 */
#include "pdf/qpdf_session.h"

#include <qpdf/QPDFExc.hh>
#include <qpdf/QUtil.hh>

#include "pdf/input_bounds.h"
#include "pdf/object_model_errors.h"

namespace ovlix::pdf {

namespace {

// Asked of a document whose loading stopped at its encryption dictionary.
// A dictionary that cannot be read is not that handler's: the load's own
// failure is reported instead.
bool encrypted_for_certificate_holders(QPDF& qpdf) {
  return object_model_or(
      [&] {
        QPDFObjectHandle encrypt = qpdf.getTrailer().getKey("/Encrypt");
        return encrypt.isDictionary() && encrypt.getKey("/Filter").isNameAndEquals("/Adobe.PubSec");
      },
      false);
}

OpenFailure failure(OpenFailure::Cause cause, std::string text) {
  OpenFailure failed;
  failed.cause = cause;
  failed.text = std::move(text);
  return failed;
}

Result<std::unique_ptr<QPDF>> as_result(OpenAttempt attempt) {
  if (!attempt.qpdf) return make_error(std::move(attempt.failure.text));
  return std::move(attempt.qpdf);
}

}  // namespace

Error OpenFailure::at(const char* stage) const {
  if (cause == Cause::kPublicKey) return make_error(text);
  return with_prefix(stage, text);
}

OpenAttempt attempt_open(ByteView bytes, const char* password) {
  static const char kEmpty = 0;
  // An empty view may have a null data(), so the reader gets the address of a static byte together
  // with size 0.
  const char* data = bytes.empty() ? &kEmpty : reinterpret_cast<const char*>(bytes.data());
  OpenAttempt attempt;
  // Declared outside the try block so that the handler below can still look at the trailer of a
  // document whose loading failed.
  auto qpdf = std::make_unique<QPDF>();
  try {
    // Has to come before the load, which can itself raise warnings.
    qpdf->setSuppressWarnings(true);
    qpdf->processMemoryFile("input", data, bytes.size(), password);
    if (auto checked = check_object_streams(*qpdf); !checked.ok()) {
      attempt.failure = failure(OpenFailure::Cause::kUnreadable, checked.message());
      return attempt;
    }
  } catch (const QPDFExc& e) {
    // Opening sorts the model's failures by their code: a wrong password and
    // an unsupported handler are told apart from damage.
    if (e.getErrorCode() == qpdf_e_password) {
      attempt.failure = failure(OpenFailure::Cause::kPassword, e.what());
    } else if (e.getErrorCode() == qpdf_e_unsupported && encrypted_for_certificate_holders(*qpdf)) {
      attempt.failure = failure(OpenFailure::Cause::kPublicKey, kPublicKeyEncrypted);
    } else {
      attempt.failure = failure(OpenFailure::Cause::kUnreadable, e.what());
    }
    return attempt;
  } catch (const std::exception& e) {
    attempt.failure = failure(OpenFailure::Cause::kUnreadable, e.what());
    return attempt;
  }
  // Handed over only after the load and the stream check have both succeeded, so a non-null qpdf
  // means a usable document.
  attempt.qpdf = std::move(qpdf);
  return attempt;
}

std::vector<std::string> password_forms(const std::string& utf8) {
  std::vector<std::string> forms{utf8};
  std::string pdf_doc;
  // "é" (C3 A9) gets a second form, E9, while "abc" is the same in both and is tried once. If a
  // character has no byte, the conversion returns false and the form with "?" in its place is not
  // tried.
  if (QUtil::utf8_to_pdf_doc(utf8, pdf_doc, '?') && pdf_doc != utf8) forms.push_back(pdf_doc);
  return forms;
}

OpenAttempt attempt_open_with_password(ByteView bytes, std::string_view password) {
  std::optional<OpenFailure> other_cause;
  for (const std::string& form : password_forms(std::string(password))) {
    OpenAttempt attempt = attempt_open(bytes, form.c_str());
    if (attempt.qpdf) {
      attempt.opened_by_password = true;
      return attempt;
    }
    if (attempt.failure.cause != OpenFailure::Cause::kPassword && !other_cause) {
      other_cause = std::move(attempt.failure);
    }
  }
  OpenAttempt attempt = attempt_open(bytes);
  // A final refusal for the missing password would hide what an earlier form ran into, so the kept
  // cause replaces it.
  if (!attempt.qpdf && attempt.failure.cause == OpenFailure::Cause::kPassword && other_cause) {
    attempt.failure = std::move(*other_cause);
  }
  return attempt;
}

Result<std::unique_ptr<QPDF>> open_qpdf(ByteView bytes, const char* password) {
  return as_result(attempt_open(bytes, password));
}

Result<std::unique_ptr<QPDF>> open_qpdf_with_password(ByteView bytes, std::string_view password) {
  return as_result(attempt_open_with_password(bytes, password));
}

std::optional<QPDFObjectHandle> find_object(
    QPDF& qpdf, bool from_highest, const std::function<bool(QPDFObjectHandle&)>& matches) {
  // Held as a copy, so the iterators stay valid while getObject and `matches` work on the
  // document. The map is sorted by object number and generation, which gives both walks their
  // order.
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
        // Memory output must be chosen before write(), and the buffer can be fetched only after
        // it. Its bytes are copied so that the result does not depend on the writer.
        writer.setOutputMemory();
        writer.write();
        const auto buffer = writer.getBufferSharedPointer();
        return Bytes(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
      },
      "save");
}

}  // namespace ovlix::pdf
